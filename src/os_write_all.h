// The one loop that writes a buffer whole, for messages, reports and the index alike.
#pragma once

#include <cstddef>

#include "os_file.h"

// Writes every byte, going on after a short write or an interrupted one. False at the first
// write that fails or writes nothing.
bool write_all(const FileOps& ops, int fd, const char* data, size_t size);
