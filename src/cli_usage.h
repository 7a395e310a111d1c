// What the options print, in English: the help and the version on standard output, a usage
// error on standard error. Each returns the exit status.
#pragma once

#include <string_view>

#include "cli_options.h"
#include "format_status.h"
#include "os_file.h"

int write_help(const FileOps& ops);
int write_version(const FileOps& ops);
int write_usage_error(const FileOps& ops, std::string_view argument,
                      UsageProblem problem = UsageProblem::kUnexpected);
