/*
 * Reduces the command line to one command by exact match of each argument, stopping at the first
 * unknown or second option and returning that argument with the error.
 */
#include "options.h"

namespace {

struct OptionName {
  std::string_view name;
  Command command;
};

// Each option is a line here, in usage.cc's help and a case in main.
constexpr OptionName kOptionNames[] = {
    {"--check", Command::kCheck},
    {"--help", Command::kHelp},
    {"--version", Command::kVersion},
};

Command command_named(std::string_view argument) {
  for (const OptionName& option : kOptionNames)
    if (argument == option.name) return option.command;
  return Command::kUsageError;
}

}  // namespace

Options parse_options(int argc, const char* const* argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i] != nullptr ? argv[i] : "";
    Command command = command_named(argument);
    // A command other than kRun means an option was already taken, so `--check --help` fails on
    // `--help`.
    if (options.command != Command::kRun || command == Command::kUsageError)
      return {Command::kUsageError, argument};
    options.command = command;
  }
  return options;
}
