// qen verify: checks a data folder end to end and reports what is damaged.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/data_folder.h"
#include "app/json_output.h"
#include "cli/command.h"
#include "cli/output.h"
#include "verify/verify.h"

namespace qen::cli {
namespace {

struct VerifyOptions {
  std::string folder;
  std::string data;
  bool json = false;
};

int RunVerify(const VerifyOptions& o) {
  if (!o.folder.empty() && !o.data.empty() && o.folder != o.data)
    UsageError("--data", "give the data folder once, as DATA_DIR or as --data");
  const std::string folder = app::ResolveDataFolder(!o.folder.empty() ? o.folder : o.data);
  const bool showProgress = !o.json && ::isatty(2) != 0;
  const verify::Report r =
      verify::VerifyDataFolder(folder, [showProgress](std::uint64_t done, std::uint64_t total) {
        if (!showProgress) return;
        std::fprintf(stderr, "\rchecking sectors: %llu of %llu", static_cast<unsigned long long>(done),
                     static_cast<unsigned long long>(total));
        if (done >= total) std::fprintf(stderr, "\n");
      });
  if (o.json) {
    app::Json files = app::Json::array();
    for (const std::string& f : r.files) files.push_back(app::Utf8(f));
    app::Json problems = app::Json::array();
    for (const verify::Problem& p : r.problems)
      problems.push_back({{"file", app::Utf8(p.file)}, {"problem", app::Utf8(p.what)}});
    app::Json notes = app::Json::array();
    for (const std::string& n : r.notes) notes.push_back(app::Utf8(n));
    PrintJson({{"command", "verify"},
               {"data_folder", app::Utf8(r.folder)},
               {"sound", r.sound()},
               {"manifest_checked", r.manifestChecked},
               {"sectors", r.sectors},
               {"postcodes", r.postcodes},
               {"addresses", r.addresses},
               {"file_count", r.files.size()},
               {"files", files},
               {"problem_count", r.problems.size()},
               {"problems", problems},
               {"note_count", r.notes.size()},
               {"notes", notes}});
  } else {
    std::printf("%s: %zu files, %llu sectors, %llu postcodes, %llu addresses checked%s\n", r.folder.c_str(),
                r.files.size(), static_cast<unsigned long long>(r.sectors),
                static_cast<unsigned long long>(r.postcodes), static_cast<unsigned long long>(r.addresses),
                r.manifestChecked ? ", manifest checked" : "");
    for (const std::string& n : r.notes) std::printf("  note: %s\n", n.c_str());
    for (const verify::Problem& p : r.problems)
      std::printf("  DAMAGED %s: %s\n", p.file.c_str(), p.what.c_str());
    std::printf("%s\n", r.sound() ? "sound" : "damaged");
  }
  return r.sound() ? 0 : 1;
}

void SetupVerify(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<VerifyOptions>();
  CLI::App* c = app.add_subcommand(
      "verify",
      "check a data folder end to end (headers, every sector, index entries, manifest); exit 0 when sound");
  c->add_option("DATA_DIR", o->folder, "the data folder (default: --data, $QEN_DATA, the current folder)");
  AddDataOption(c, o->data);
  c->add_flag("--json", o->json, "print JSON (docs/json.md)");
  c->callback([o, &exitCode] { exitCode = RunVerify(*o); });
}

}  // namespace

QEN_CLI_COMMAND(SetupVerify);

}  // namespace qen::cli
