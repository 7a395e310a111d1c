// What the options print, in English: the help and the version on standard output, a usage
// error on standard error. Each returns the exit status.
#pragma once

#include <string_view>

#include "os_file.h"

// Help or version text that could not be delivered: a write or the close of standard output
// failed (a full disk, a closed pipe). One line on standard error says so, as GNU tools do.
inline constexpr int kExitOutputLost = 1;

int write_help(const FileOps& ops);
int write_version(const FileOps& ops);
int write_usage_error(const FileOps& ops, std::string_view argument);
