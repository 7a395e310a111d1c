// The command line: nothing at all for a run, or one of the options users expect of a tool.
#pragma once

#include <string_view>

#include "format_status.h"

enum class Command {
  kRun,  // no arguments: build the index
  kCheck,
  kHelp,
  kVersion,
  kUsageError,
};

struct Options {
  Command command = Command::kRun;
  std::string_view bad_argument;  // the first argument not taken, for kUsageError
};

// One option at most; anything else, a second option included, is a usage error. Where
// `slash_question_is_help` (on Windows, whose commands all take it), "/?" is --help.
Options parse_options(int argc, const char* const* argv, bool slash_question_is_help = false);
