// mkzotidx --check: reads the manual as a run does, writes nothing, and tells on standard
// output what the index would lose, one finding per line.
#pragma once

#include "os_file.h"

inline constexpr int kExitCheckClean = 0;
inline constexpr int kExitCheckFindings = 1;

// Returns kExitCheckClean, kExitCheckFindings, or the run's status when MAN is not set or the
// manual cannot be opened, after the run's message.
int run_check(const char* const* environment, const FileOps& ops);
