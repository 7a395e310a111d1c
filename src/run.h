#pragma once

#include "format_messages.h"
#include "format_status.h"
#include "os_file.h"

// The value of MAN, where the manual is; nullptr, after message 1, when MAN is not set.
const char* find_manual_directory(const char* const* environment, const FileOps& ops,
                                  MessageEncoding encoding);

// The whole utility: finds the manual through MAN, writes the index beside it and reports the
// number of headwords. Returns the exit status; never throws.
int run(const char* const* environment, const FileOps& ops);
