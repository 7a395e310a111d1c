#pragma once

#include "cli_messages.h"
#include "os_file.h"

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitNoManual = 1;  // MAN is not set, or the manual cannot be opened
inline constexpr int kExitNoIndex = 2;
inline constexpr int kExitIndexNotWritten = 255;  // the old index, if any, is as it was

// The value of MAN, where the manual is; nullptr, after message 1, when MAN is not set.
const char* find_manual_directory(const char* const* environment, const FileOps& ops,
                                  MessageEncoding encoding);

// The whole utility: finds the manual through MAN, writes the index beside it and reports the
// number of headwords. Returns the exit status; never throws.
int run(const char* const* environment, const FileOps& ops);
