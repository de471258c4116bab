// qen recorddefs: prints the record-definition string that Start hands out.
#include <cstdio>
#include <cstring>

#include "cli/command.h"
#include "qen/qen.h"

namespace qen::cli {
namespace {

int RunRecordDefs(const Args& args) {
  Args rest = args;
  const bool json = TakeFlag(rest, "--json");
  char defs[QEN_RECORDDEFS_LENGTH + 1] = {};
  const int rc = Start(defs, 0);
  if (json) {
    std::printf("{\"recorddefs\":\"%s\",\"length\":%zu,\"start\":%d}\n", defs, std::strlen(defs), rc);
  } else {
    std::printf("%s\n", defs);
  }
  return 0;
}

}  // namespace

QEN_CLI_COMMAND("recorddefs", "[--json]", "print the record-definition string of the public records",
                RunRecordDefs);

}  // namespace qen::cli
