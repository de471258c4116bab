// qen find: the addresses found for a free-text line, written as people
// write it ("9 Grove Way Birmingham", "Grove W") or in pieces separated by
// commas with field prefixes ("T=LEEDS, S=HIGH STREET").
#include <memory>
#include <string>
#include <vector>

#include "app/data_folder.h"
#include "app/lookup.h"
#include "app/query.h"
#include "cli/command.h"
#include "cli/output.h"

namespace qen::cli {
namespace {

// The engine reads this much of a line.
constexpr std::size_t kLineChars = 255;

struct FindOptions {
  std::vector<std::string> words;
  std::string data;
  bool json = false, welsh = false, noAlias = false, keys = false, attributes = false;
  std::size_t limit = 0;
};

int RunFind(const FindOptions& o) {
  std::string line;
  for (const std::string& w : o.words) line += (line.empty() ? "" : " ") + w;
  if (app::NormaliseSpaces(line).empty()) UsageError("LINE", "the line is blank");
  if (line.size() > kLineChars || line.find('\0') != std::string::npos)
    UsageError("LINE", "the line takes at most " + std::to_string(kLineChars) + " characters");
  app::RunOptions run;
  run.limit = o.limit;
  run.welsh = o.welsh;
  run.noAlias = o.noAlias;
  return PrintOnEngine(o.data, "find", o.json, {o.attributes, o.keys},
                       [&](qen_engine* engine) { return app::FreeText(engine, line, run); });
}

void SetupFind(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<FindOptions>();
  CLI::App* c = app.add_subcommand(
      "find",
      "the addresses found for a free-text line: \"9 Grove Way Birmingham\", \"Grove W\", \"T=LEEDS, S=HIGH "
      "STREET\", a UDPRN or a dialling code (exit 1 when none matched)");
  c->add_option("LINE", o->words, "the line (several words make one line)")->required();
  AddDataOption(c, o->data);
  c->add_flag("--json", o->json, "print JSON (docs/json.md)");
  AddLimitOption(c, o->limit, "addresses");
  c->add_flag("--welsh", o->welsh, "use the Welsh companion data");
  c->add_flag("--no-alias", o->noAlias, "do not search alias localities");
  c->add_flag("--keys", o->keys, "print each address's UDPRN and record key");
  c->add_flag("--attributes", o->attributes, "print every attribute of each postcode found");
  c->callback([o, &exitCode] { exitCode = RunFind(*o); });
}

}  // namespace

QEN_CLI_COMMAND(SetupFind);

}  // namespace qen::cli
