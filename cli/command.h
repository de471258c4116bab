// Sub-commands of the qen command line register themselves here; main()
// builds one CLI11 application from them.
#ifndef QEN_CLI_COMMAND_H_
#define QEN_CLI_COMMAND_H_

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace qen::cli {

// Adds a sub-command to app; its callback stores the command's exit status
// in exitCode.
using CommandSetup = void (*)(CLI::App& app, int& exitCode);

bool RegisterCommand(CommandSetup setup);
const std::vector<CommandSetup>& Commands();

// --data DIR: the data folder (resolved later: --data, $QEN_DATA, the
// current folder).
CLI::Option* AddDataOption(CLI::App* command, std::string& data);
// --limit N: a count of at least 0 (0: no limit).
CLI::Option* AddLimitOption(CLI::App* command, std::size_t& limit, const std::string& what);

// Option checks with messages that name the value: a whole number of 0 or
// more; a number above (or, inclusive, not below) low; a number in a range.
CLI::Validator WholeNumber();
CLI::Validator NumberAbove(double low, bool inclusive);
CLI::Validator NumberWithin(double low, double high);

}  // namespace qen::cli

#define QEN_CLI_CONCAT2(a, b) a##b
#define QEN_CLI_CONCAT(a, b) QEN_CLI_CONCAT2(a, b)
#define QEN_CLI_COMMAND(setup) \
  static const bool QEN_CLI_CONCAT(qen_cli_registered_, __LINE__) = ::qen::cli::RegisterCommand(setup)

#endif  // QEN_CLI_COMMAND_H_
