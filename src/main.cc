/*
 * Prepares the process and standard output, then parses the arguments and runs the one command
 * they select, whose result becomes the exit status.
 */
#include "check.h"
#include "cli_options.h"
#include "cli_usage.h"
#include "os_console.h"
#include "os_file.h"
#include "run.h"

int main(int argc, char** argv) {
  prepare_process();
  prepare_standard_output();
  const Options options = parse_options(argc, argv, kSlashQuestionIsHelp);
  switch (options.command) {
    case Command::kRun:
      return run(process_environment(), kSystemFileOps);
    case Command::kCheck:
      return run_check(process_environment(), kSystemFileOps, options.check);
    case Command::kHelp:
      return write_help(kSystemFileOps);
    case Command::kVersion:
      return write_version(kSystemFileOps);
    // Leaves the switch for the return below, which passes on the offending argument and the
    // problem.
    case Command::kUsageError:
      break;
  }
  return write_usage_error(kSystemFileOps, options.bad_argument, options.problem);
}
