// qen index: writes the resume-point files of a data folder (built here or
// elsewhere, or updated since), which let lookups start decoding near their
// postcode.
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/json_output.h"
#include "cli/command.h"
#include "cli/index_report.h"
#include "cli/output.h"
#include "databuild/resume_writer.h"

namespace qen::cli {
namespace {

// Writes the resume-point files for an existing data folder and reports them. SetupIndex binds the
// options, and RunIndex resolves the folder, passes it with the spacing to WriteResumeFiles and
// prints the files written through helpers shared with the build command.
struct IndexCommandOptions {
  std::string data;
  std::uint32_t spacing = resume_format::kDefaultSpacing;
  bool json = false;
  bool quiet = false;
};

int RunIndex(const IndexCommandOptions& o) {
  build::ResumeWriteOptions options;
  // The argument may be empty, as DATA_DIR is optional. The reports below print this resolved
  // folder, so the user sees which one was really used.
  options.dataFolder = app::ResolveDataFolder(o.data);
  options.spacing = o.spacing;
  const auto start = std::chrono::steady_clock::now();
  // The progress display and the final report count from the same start.
  if (!o.quiet) options.progress = SectorProgress(start);
  std::vector<build::ResumeFileWritten> written;
  try {
    written = build::WriteResumeFiles(options);
  } catch (const std::exception& e) {
    // Closes the open progress line before the failure is reported.
    if (!o.quiet) std::fprintf(stderr, "\n");
    return ReportFailure({1, "index_failed", e.what()}, "index", o.json);
  }
  if (!o.quiet) std::fprintf(stderr, "\n");
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (o.json) {
    PrintJson({{"command", "index"},
               {"data_folder", options.dataFolder},
               {"spacing", o.spacing},
               {"seconds", secs},
               {"file_count", written.size()},
               {"files", ResumeFilesJson(written)}});
  } else {
    std::printf("wrote the resume points of %s in %.1f s (one every %u postcodes)\n",
                options.dataFolder.c_str(), secs, static_cast<unsigned>(o.spacing));
    PrintResumeFiles(written);
  }
  return 0;
}

void SetupIndex(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<IndexCommandOptions>();
  CLI::App* c = app.add_subcommand(
      "index", "write the resume-point files of a data folder (optional, derived: lookups start decoding near "
               "their postcode)");
  c->add_option("DATA_DIR", o->data, "the data folder (default: --data, $QEN_DATA, the current folder)");
  // Range accepts both its ends, and a value outside it is refused while parsing, before RunIndex
  // runs. capture_default_str reads the current value of o->spacing for the help text, so the
  // default must already be set at this point.
  c->add_option("--spacing", o->spacing, "postcodes from one resume point to the next")
      ->check(CLI::Range(resume_format::kMinSpacing, resume_format::kMaxSpacing))
      ->capture_default_str();
  c->add_flag("--json", o->json, "print JSON (docs/json.md)");
  c->add_flag("--quiet", o->quiet, "no progress");
  c->callback([o, &exitCode] { exitCode = RunIndex(*o); });
}

}  // namespace

QEN_CLI_COMMAND(SetupIndex);

}  // namespace qen::cli
