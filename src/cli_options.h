// The command line: nothing at all for a run, or one of the options users expect of a tool;
// --check takes switches of its own besides.
#pragma once

#include <string_view>

#include "check.h"
#include "format_status.h"

enum class Command {
  kRun,  // no arguments: build the index
  kCheck,
  kHelp,
  kVersion,
  kUsageError,
};

// Why a command line is not taken, for the one line that says so.
enum class UsageProblem {
  kUnexpected,   // an argument the program does not take, or one too many
  kUnknownKind,  // -Wno- with a name no kind of finding has
  kCheckOnly,    // a switch of --check without --check
};

// The switch that turns a kind of finding off, before the kind's name.
inline constexpr std::string_view kDisableKind = "-Wno-";

struct Options {
  Command command = Command::kRun;
  std::string_view bad_argument;  // the first argument not taken, for kUsageError
  UsageProblem problem = UsageProblem::kUnexpected;
  CheckOptions check;
};

// One option at most, and with --check any number of its switches: -Wno-KIND, and one of
// --baseline=FILE and --write-baseline=FILE. Anything else, a second option included, is a
// usage error. Where `slash_question_is_help` (on Windows, whose commands all take it), "/?" is
// --help.
Options parse_options(int argc, const char* const* argv, bool slash_question_is_help = false);
