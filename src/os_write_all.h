// The one loop that writes a buffer whole, for messages, reports and the index alike.
#pragma once

#include <cstddef>
#include <string_view>

#include "os_file.h"

// Writes every byte, going on after a short write or an interrupted one. False at the first
// write that fails or writes nothing.
bool write_all(const FileOps& ops, int fd, const char* data, size_t size);

// Standard output's whole text, then its close: a close can be the first to report a failed
// write (a file on a full disk, NFS). Where either fails, the text did not reach its reader:
// lost_line goes to standard error instead, and the result is false.
bool deliver_standard_output(const FileOps& ops, std::string_view text, std::string_view lost_line);
