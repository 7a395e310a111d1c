// Every exit status of the program: of a run, of --check and of the options.
#pragma once

// A run.
inline constexpr int kExitSuccess = 0;   // the index is written
inline constexpr int kExitNoManual = 1;  // MAN is not set, or the manual is missing or unreadable
inline constexpr int kExitNoIndex = 2;   // the index could not be created beside the manual
// No whole index could be written (a read, a write or the system failed, or the manual changed
// while read): the old index, if any, is as it was.
inline constexpr int kExitIndexNotWritten = 255;

// --check.
// Nothing the index would lose, notes aside, and the index in place is the one a run writes.
inline constexpr int kExitCheckClean = 0;
// A warning that the index would lose something, or another beside a stale index.
inline constexpr int kExitCheckFindings = 1;
// MAN is not set, the manual cannot be opened or read, the report could not be written, or a
// baseline could not be read or written.
inline constexpr int kExitCheckNotDone = 2;
// The only warning is that the index is stale or missing: a hook may rebuild it or stop.
inline constexpr int kExitCheckStaleOnly = 3;

// The options. --help and --version end in kExitSuccess once their text is delivered.
// A command line the program does not take, as sysexits.h has it.
inline constexpr int kExitUsage = 64;
// Help or version text that could not be delivered: a write or the close of standard output
// failed (a full disk, a closed pipe). One line on standard error says so, as GNU tools do.
inline constexpr int kExitOutputLost = 1;
