/*
 * Both functions report failure through their bool alone, and the second sends its texts through
 * the first's loop.
 */
#include "os_write_all.h"

#include <cerrno>

bool write_all(const FileOps& ops, int fd, const char* data, size_t size) {
  while (size > 0) {
    long put = ops.write(fd, data, size);
    // Nothing was taken, so data and size stay as they are for the retry.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

bool deliver_standard_output(const FileOps& ops, std::string_view text,
                             std::string_view lost_line) {
  bool written = write_all(ops, kStandardOutput, text.data(), text.size());
  // Runs even after a failed write.
  bool closed = ops.close(kStandardOutput) == 0;
  if (written && closed) return true;
  write_all(ops, kStandardError, lost_line.data(), lost_line.size());
  return false;
}
