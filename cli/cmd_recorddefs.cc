// qen recorddefs: prints the record-definition string that Start hands out.
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/json_output.h"
#include "cli/command.h"
#include "cli/output.h"
#include "qen/qen.h"

namespace qen::cli {
namespace {

int RunRecordDefs(bool json) {
  char defs[QEN_RECORDDEFS_LENGTH + 1] = {};
  Start(defs, 0);
  if (json) {
    PrintJson({{"command", "recorddefs"}, {"recorddefs", std::string(defs)}, {"length", std::strlen(defs)}});
  } else {
    std::printf("%s\n", defs);
  }
  return 0;
}

void SetupRecordDefs(CLI::App& app, int& exitCode) {
  auto json = std::make_shared<bool>(false);
  CLI::App* c = app.add_subcommand("recorddefs", "the record-definition string of the public records");
  c->add_flag("--json", *json, "print JSON (docs/json.md)");
  c->callback([json, &exitCode] { exitCode = RunRecordDefs(*json); });
}

}  // namespace

QEN_CLI_COMMAND(SetupRecordDefs);

}  // namespace qen::cli
