// Sub-commands of the qen command line register themselves here.
#ifndef QEN_CLI_COMMAND_H_
#define QEN_CLI_COMMAND_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qen::cli {

using Args = std::vector<std::string>;

struct Command {
  std::string_view name;
  std::string_view usage;    // one line: arguments and options
  std::string_view summary;  // one line: what it does
  std::function<int(const Args&)> run;  // arguments after the command name
};

// Adds a command to the table; used through QEN_CLI_COMMAND.
bool RegisterCommand(Command command);
const std::vector<Command>& Commands();

// Takes "--flag" out of args; true when it was there.
bool TakeFlag(Args& args, std::string_view flag);
// Takes "--name VALUE" or "--name=VALUE" out of args.
bool TakeOption(Args& args, std::string_view name, std::string& value);

}  // namespace qen::cli

#define QEN_CLI_CONCAT2(a, b) a##b
#define QEN_CLI_CONCAT(a, b) QEN_CLI_CONCAT2(a, b)
#define QEN_CLI_COMMAND(...)                                                     \
  static const bool QEN_CLI_CONCAT(qen_cli_registered_, __LINE__) =              \
      ::qen::cli::RegisterCommand(::qen::cli::Command{__VA_ARGS__})

#endif  // QEN_CLI_COMMAND_H_
