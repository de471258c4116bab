// qen verify: checks a data folder end to end and reports what is damaged.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "cli/command.h"
#include "cli/record_print.h"
#include "verify/verify.h"

namespace qen::cli {
namespace {

int RunVerify(const Args& args) {
  Args rest = args;
  const bool json = TakeFlag(rest, "--json");
  std::string data;
  if (!TakeOption(rest, "--data", data)) {
    if (rest.size() == 1) {
      data = rest[0];
      rest.clear();
    } else {
      const char* env = std::getenv("QEN_DATA");
      data = env ? env : ".";
    }
  }
  if (!rest.empty()) {
    std::fprintf(stderr, "usage: qen verify [--json] DATA_DIR\n");
    return 2;
  }
  const bool showProgress = ::isatty(2) != 0;
  const verify::Report r = verify::VerifyDataFolder(data, [showProgress](std::uint64_t done, std::uint64_t total) {
    if (!showProgress) return;
    std::fprintf(stderr, "\rchecking sectors: %llu of %llu", static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total));
    if (done >= total) std::fprintf(stderr, "\n");
  });
  if (json) {
    std::string out = "{\"folder\":" + JsonString(r.folder) + ",\"sound\":" + (r.sound() ? "true" : "false") +
                      ",\"manifest\":" + (r.manifestChecked ? "true" : "false") +
                      ",\"sectors\":" + std::to_string(r.sectors) + ",\"postcodes\":" + std::to_string(r.postcodes) +
                      ",\"addresses\":" + std::to_string(r.addresses) + ",\"files\":[";
    for (std::size_t i = 0; i < r.files.size(); ++i) out += (i ? "," : "") + JsonString(r.files[i]);
    out += "],\"problems\":[";
    for (std::size_t i = 0; i < r.problems.size(); ++i)
      out += std::string(i ? "," : "") + "{\"file\":" + JsonString(r.problems[i].file) +
             ",\"problem\":" + JsonString(r.problems[i].what) + "}";
    out += "],\"notes\":[";
    for (std::size_t i = 0; i < r.notes.size(); ++i) out += (i ? "," : "") + JsonString(r.notes[i]);
    out += "]}";
    std::printf("%s\n", out.c_str());
  } else {
    std::printf("%s: %zu files, %llu sectors, %llu postcodes, %llu addresses checked%s\n", r.folder.c_str(),
                r.files.size(), static_cast<unsigned long long>(r.sectors),
                static_cast<unsigned long long>(r.postcodes), static_cast<unsigned long long>(r.addresses),
                r.manifestChecked ? ", manifest checked" : "");
    for (const std::string& n : r.notes) std::printf("  note: %s\n", n.c_str());
    for (const verify::Problem& p : r.problems) std::printf("  DAMAGED %s: %s\n", p.file.c_str(), p.what.c_str());
    std::printf("%s\n", r.sound() ? "sound" : "damaged");
  }
  return r.sound() ? 0 : 1;
}

}  // namespace

QEN_CLI_COMMAND("verify", "[--json] DATA_DIR",
                "check a data folder end to end (headers, every sector, index entries, manifest); exit 0 when sound",
                RunVerify);

}  // namespace qen::cli
