// qen: command line for the data build and the engine.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "cli/command.h"

namespace qen::cli {

// The list is a function-local static, built on the first call, so a registration made while other
// source files' globals are still being initialised finds it ready whatever the initialisation
// order.
std::vector<Command>& MutableCommands() {
  static std::vector<Command> commands;
  return commands;
}

// The constant result lets the call serve as the initialiser of a variable.
bool RegisterCommand(Command command) {
  MutableCommands().push_back(std::move(command));
  return true;
}

const std::vector<Command>& Commands() { return MutableCommands(); }

// Removes the first match; a repeated flag stays in args.
bool TakeFlag(Args& args, std::string_view flag) {
  auto it = std::find(args.begin(), args.end(), flag);
  if (it == args.end()) return false;
  args.erase(it);
  return true;
}

// Accepts "--limit 5" and "--limit=5". A name that is the last argument with no value matches
// neither form, so it stays in args and value is left untouched.
bool TakeOption(Args& args, std::string_view name, std::string& value) {
  for (auto it = args.begin(); it != args.end(); ++it) {
    std::string_view a = *it;
    if (a == name && it + 1 != args.end()) {
      value = *(it + 1);
      args.erase(it, it + 2);
      return true;
    }
    if (a.size() > name.size() && a.substr(0, name.size()) == name && a[name.size()] == '=') {
      // The text is copied out before the erase, because a views the element being erased.
      value = std::string(a.substr(name.size() + 1));
      args.erase(it);
      return true;
    }
  }
  return false;
}

namespace {

void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: qen COMMAND [ARGS]\n\ncommands:\n");
  // A copy is sorted, so the registered order stays as it was.
  auto commands = Commands();
  std::sort(commands.begin(), commands.end(),
            [](const Command& a, const Command& b) { return a.name < b.name; });
  for (const auto& c : commands) {
    std::fprintf(out, "  qen %.*s %.*s\n      %.*s\n", int(c.name.size()), c.name.data(),
                 int(c.usage.size()), c.usage.data(), int(c.summary.size()), c.summary.data());
  }
}

}  // namespace
}  // namespace qen::cli

// Exit status 2 means wrong usage and 1 an exception from the command; otherwise the command's own
// result is passed on.
int main(int argc, char** argv) {
  using namespace qen::cli;
  if (argc < 2 || std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "help") {
    PrintUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::string_view name = argv[1];
  for (const auto& c : Commands()) {
    if (c.name != name) continue;
    Args args(argv + 2, argv + argc);
    try {
      return c.run(args);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qen %s: %s\n", argv[1], e.what());
      return 1;
    }
  }
  std::fprintf(stderr, "qen: unknown command '%s'\n\n", argv[1]);
  PrintUsage(stderr);
  return 2;
}
