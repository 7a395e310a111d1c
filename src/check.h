// mkzotidx --check: reads the manual as a run does, writes nothing, and tells on standard
// output what the index would lose, one finding per line, and whether the index beside the
// manual is the one a run would write.
#pragma once

#include "os_file.h"

inline constexpr int kExitCheckClean = 0;
inline constexpr int kExitCheckFindings = 1;
// MAN is not set, the manual cannot be opened or read, or the report could not be written.
inline constexpr int kExitCheckNotDone = 2;

// Returns one of the three, after the run's own message when the manual cannot be checked.
int run_check(const char* const* environment, const FileOps& ops);
