#include "os_write_all.h"

#include <cerrno>

bool write_all(const FileOps& ops, int fd, const char* data, size_t size) {
  while (size > 0) {
    long put = ops.write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}
