// qen build: writes a data folder from a source folder of CSV files.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/json_output.h"
#include "cli/command.h"
#include "cli/output.h"
#include "databuild/build_report.h"
#include "databuild/data_build.h"

namespace qen::cli {
namespace {

struct BuildCommandOptions {
  std::string source;
  std::string data;
  bool json = false;
  bool quiet = false;
};

int RunBuild(const BuildCommandOptions& o) {
  build::BuildOptions options{o.source, o.data, {}};
  const auto start = std::chrono::steady_clock::now();
  if (!o.quiet) {
    options.progress = [&](const build::BuildProgress& p) {
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr, "\rsectors %llu/%llu  addresses %llu/%llu  %.0f s",
                   (unsigned long long)p.sectorsDone, (unsigned long long)p.sectorsTotal,
                   (unsigned long long)p.addressesDone, (unsigned long long)p.addressesTotal, secs);
      std::fflush(stderr);
    };
  }
  build::BuildSummary s;
  try {
    s = build::BuildDataFolder(options);
  } catch (const build::BuildError& e) {
    if (!o.quiet) std::fprintf(stderr, "\n");
    return ReportFailure({1, "build_failed", e.what()}, "build", o.json);
  }
  if (!o.quiet) std::fprintf(stderr, "\n");
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (o.json) {
    app::Json files = app::Json::array();
    for (const auto& [name, size] : s.files) files.push_back({{"name", name}, {"bytes", size}});
    app::Json warnings = app::Json::array();
    for (const auto& w : s.warnings) warnings.push_back(app::Utf8(w));
    PrintJson({{"command", "build"},
               {"data_folder", o.data},
               {"sectors", s.sectors},
               {"postcodes", s.postcodes},
               {"location_records", s.locationRecords},
               {"addresses", s.addresses},
               {"welsh", s.welsh},
               {"seconds", secs},
               {"warning_count", s.warnings.size()},
               {"warnings", warnings},
               {"file_count", s.files.size()},
               {"files", files}});
  } else {
    std::printf("built %s in %.1f s: %llu sectors, %llu postcodes, %llu location records, %llu addresses%s\n",
                o.data.c_str(), secs, (unsigned long long)s.sectors, (unsigned long long)s.postcodes,
                (unsigned long long)s.locationRecords, (unsigned long long)s.addresses,
                s.welsh ? ", with the Welsh companion" : "");
    for (const auto& [name, size] : s.files)
      std::printf("  %-14s %12llu bytes\n", name.c_str(), (unsigned long long)size);
    for (const auto& w : s.warnings) std::printf("warning: %s\n", w.c_str());
  }
  return 0;
}

void SetupBuild(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<BuildCommandOptions>();
  CLI::App* c = app.add_subcommand("build", "write a data folder from CSV source files (docs/source-format.md)");
  c->add_option("SOURCE_DIR", o->source, "the folder of source CSV files")->required()->check(CLI::ExistingDirectory);
  c->add_option("DATA_DIR", o->data, "the data folder to write")->required();
  c->add_flag("--json", o->json, "print JSON (docs/json.md)");
  c->add_flag("--quiet", o->quiet, "no progress");
  c->callback([o, &exitCode] { exitCode = RunBuild(*o); });
}

}  // namespace

QEN_CLI_COMMAND(SetupBuild);

}  // namespace qen::cli
