/*
 * Turns the command line into one Command by exact match against the option table. The first
 * argument that is unknown, or that follows an accepted option, ends parsing as a usage error.
 */
#include "cli_options.h"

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

constexpr std::string_view kSlashQuestion = "/?";

Command command_named(std::string_view argument, bool slash_question_is_help) {
  for (const OptionName& option : kOptionNames)
    if (argument == option.name) return option.command;
  if (slash_question_is_help && argument == kSlashQuestion) return Command::kHelp;
  return Command::kUsageError;
}

}  // namespace

Options parse_options(int argc, const char* const* argv, bool slash_question_is_help) {
  // Command::kRun doubles as "no option seen yet", so no entry of the option table may map to it.
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i] != nullptr ? argv[i] : "";
    Command command = command_named(argument, slash_question_is_help);
    // With "--check --help" the first pass stores kCheck; on the second, command is no longer
    // kRun, so "--help" comes back as the bad argument. It is a view of argv's own bytes, which
    // must outlive the result.
    if (options.command != Command::kRun || command == Command::kUsageError)
      return {Command::kUsageError, argument};
    options.command = command;
  }
  return options;
}
