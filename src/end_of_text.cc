/*
 * Reads the file block by block until a byte turns up after the first 0x1A, or a read gives
 * nothing more.
 */
#include "end_of_text.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include "read_some.h"

namespace {

constexpr char kEndOfText = '\x1A';
constexpr size_t kBlockSize = 64 * 1024;

}  // namespace

bool has_bytes_after_end_of_text(const char* path, const FileOps& ops) {
  int fd = open_for_reading(path);
  if (fd == kNoFile) return false;
  auto block = std::make_unique<char[]>(kBlockSize);
  bool ended = false;
  bool after = false;
  long got;
  while (!after && (got = read_some(ops, fd, block.get(), kBlockSize)) > 0) {
    size_t size = static_cast<size_t>(got);
    // The 0x1A ended an earlier block, so even one more byte read settles it.
    if (ended) {
      after = true;
    } else if (const void* at = std::memchr(block.get(), kEndOfText, size)) {
      ended = true;
      // A 0x1A at index 9 of 10 bytes gives 10 < 10, false: the next read decides.
      after = static_cast<const char*>(at) + 1 < block.get() + size;
    }
  }
  ops.close(fd);
  return after;
}
