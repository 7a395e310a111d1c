// One read of up to size bytes, made again when a signal interrupts it: what the file gives,
// 0 at its end, or -1 when the read fails.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "os_file.h"

inline long read_some(const FileOps& ops, int fd, void* buffer, size_t size) {
  long got;
  do {
    got = ops.read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

// The same at an offset of the file, with the table's pread.
inline long pread_some(const FileOps& ops, int fd, void* buffer, size_t size, uint64_t offset) {
  long got;
  do {
    got = ops.pread(fd, buffer, size, offset);
  } while (got < 0 && errno == EINTR);
  return got;
}
