// mkzotidx --check: reads the manual as a run does, writes nothing, and tells on standard
// output what the index would lose, one finding per line, and whether the index beside the
// manual is the one a run would write.
#pragma once

#include "format_status.h"
#include "os_file.h"

// Returns kExitCheckClean, kExitCheckFindings or kExitCheckNotDone, after the run's own message
// when the manual cannot be checked.
int run_check(const char* const* environment, const FileOps& ops);
