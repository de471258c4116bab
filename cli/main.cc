// qen: command line for the data build and the engine.
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "cli/command.h"

namespace qen::cli {
namespace {

std::vector<CommandSetup>& MutableCommands() {
  static std::vector<CommandSetup> commands;
  return commands;
}

// The name of the innermost sub-command that was given, for messages.
std::string CommandPath(const CLI::App& app) {
  std::string path = "qen";
  const CLI::App* at = &app;
  for (;;) {
    const auto subs = at->get_subcommands();
    if (subs.empty()) break;
    at = subs.front();
    path += " " + at->get_name();
  }
  return path;
}

}  // namespace

bool RegisterCommand(CommandSetup setup) {
  MutableCommands().push_back(setup);
  return true;
}

const std::vector<CommandSetup>& Commands() { return MutableCommands(); }

CLI::Option* AddDataOption(CLI::App* command, std::string& data) {
  return command->add_option("--data", data, "data folder (default: $QEN_DATA, else the current folder)")
      ->type_name("DIR");
}

CLI::Option* AddLimitOption(CLI::App* command, std::size_t& limit, const std::string& what) {
  return command->add_option("--limit", limit, "at most N " + what + " (0: all)")
      ->type_name("N")
      ->check(WholeNumber());
}

CLI::Validator WholeNumber() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
          return "'" + text + "' is not a whole number of 0 or more";
        return {};
      },
      "", "whole number");
}

CLI::Validator NumberAbove(double low, bool inclusive) {
  return CLI::Validator(
      [low, inclusive](std::string& text) -> std::string {
        double v = 0;
        if (!CLI::detail::lexical_cast(text, v) || !std::isfinite(v)) return "'" + text + "' is not a number";
        if (inclusive ? v < low : v <= low)
          return "'" + text + "' is " + (inclusive ? "below " : "not above ") + CLI::detail::to_string(low);
        return {};
      },
      "", "number");
}

CLI::Validator NumberWithin(double low, double high) {
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        double v = 0;
        if (!CLI::detail::lexical_cast(text, v) || !std::isfinite(v)) return "'" + text + "' is not a number";
        if (v < low || v > high)
          return "'" + text + "' is outside " + CLI::detail::to_string(low) + " to " +
                 CLI::detail::to_string(high);
        return {};
      },
      "", "number");
}

}  // namespace qen::cli

int main(int argc, char** argv) {
  using namespace qen::cli;
  CLI::App app{"qen: offline UK address and postcode lookup, and its data build", "qen"};
  app.require_subcommand(1);
  app.fallthrough(false);
  app.footer(
      "Run `qen COMMAND --help` for the options of a command. Every command prints readable text, "
      "or JSON with --json (docs/json.md).");
  int exitCode = 0;
  for (CommandSetup setup : Commands()) setup(app, exitCode);
  CLI::App* help = app.add_subcommand("help", "list the commands");
  const std::string overview = app.help();
  help->callback([&] {
    std::fputs(overview.c_str(), stdout);
    exitCode = 0;
  });
  if (argc < 2) {
    std::fputs(overview.c_str(), stderr);
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // Help of the command that was given (of qen itself when none).
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s: %s\n", CommandPath(app).c_str(), e.what());
    std::fprintf(stderr, "Run `%s --help` for its usage.\n", CommandPath(app).c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", CommandPath(app).c_str(), e.what());
    return 1;
  }
  return exitCode;
}
