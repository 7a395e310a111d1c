#include "cli_options.h"

#include <string>

#include "check_findings.h"
#include "os_console.h"

namespace {

struct OptionName {
  std::string_view name;
  Command command;
};

// Each option is a line here, in cli_usage.cc's help and a case in main.
constexpr OptionName kOptionNames[] = {
    {"--check", Command::kCheck},
    {"--help", Command::kHelp},
    {"--version", Command::kVersion},
};

constexpr std::string_view kSlashQuestion = "/?";
constexpr std::string_view kBaseline = "--baseline=";
constexpr std::string_view kWriteBaseline = "--write-baseline=";

Command command_named(std::string_view argument, bool slash_question_is_help) {
  for (const OptionName& option : kOptionNames)
    if (argument == option.name) return option.command;
  if (slash_question_is_help && argument == kSlashQuestion) return Command::kHelp;
  return Command::kUsageError;
}

Options usage_error(std::string_view argument, UsageProblem problem) {
  Options options;
  options.command = Command::kUsageError;
  options.bad_argument = argument;
  options.problem = problem;
  return options;
}

// A switch of --check taken into check; false, with problem set, when it is one but not taken,
// and false with kUnexpected when the argument is no switch of --check at all.
bool take_check_switch(std::string_view argument, CheckOptions& check, UsageProblem& problem) {
  problem = UsageProblem::kUnexpected;
  if (argument.starts_with(kDisableKind)) {
    FindingKind kind;
    if (!finding_kind_named(argument.substr(kDisableKind.size()), kind)) {
      problem = UsageProblem::kUnknownKind;
      return false;
    }
    check.disabled.push_back(kind);
    return true;
  }
  // One file of accepted findings: read one, or write one, never both or twice.
  for (std::string_view prefix : {kBaseline, kWriteBaseline}) {
    if (!argument.starts_with(prefix)) continue;
    std::string_view file = argument.substr(prefix.size());
    if (file.empty() || !check.baseline.empty() || !check.write_baseline.empty()) return false;
    (prefix == kBaseline ? check.baseline : check.write_baseline) = argument_path(file);
    return true;
  }
  return false;
}

}  // namespace

Options parse_options(int argc, const char* const* argv, bool slash_question_is_help) {
  Options options;
  std::string_view first_switch;  // of --check, which needs --check beside it
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i] != nullptr ? argv[i] : "";
    Command command = command_named(argument, slash_question_is_help);
    if (command == Command::kUsageError) {
      UsageProblem problem;
      if (!take_check_switch(argument, options.check, problem))
        return usage_error(argument, problem);
      if (first_switch.empty()) first_switch = argument;
      continue;
    }
    if (options.command != Command::kRun) return usage_error(argument, UsageProblem::kUnexpected);
    options.command = command;
  }
  if (!first_switch.empty() && options.command != Command::kCheck)
    return usage_error(first_switch, UsageProblem::kCheckOnly);
  return options;
}
