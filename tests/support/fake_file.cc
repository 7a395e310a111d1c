/*
 * Stands in for the system's read, write and close with strings in memory, failing as one shared
 * FakeFile is set to. Its positions and output last until reset_fake_file, so tests must not carry
 * on from each other's state.
 */
#include "fake_file.h"

#include <cerrno>
#include <cstring>

namespace {

FakeFile the_fake;

long fake_read(int, void* buffer, size_t size) {
  FakeFile& f = the_fake;
  // The calls are counted from 0, so the first read is interrupted and the second goes through.
  if (f.interrupt_reads && f.read_calls++ % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  if (f.read_pos >= f.fail_read_at) {
    errno = EIO;
    return -1;
  }
  size_t left = f.input.size() - f.read_pos;
  if (size > left) size = left;
  if (size > f.read_chunk) size = f.read_chunk;
  // A read that would cross the failing point is cut short there: at 8 with failure at 10 it gives
  // 2 bytes, and the next read fails.
  if (f.fail_read_at != kNever && size > f.fail_read_at - f.read_pos)
    size = f.fail_read_at - f.read_pos;
  std::memcpy(buffer, f.input.data() + f.read_pos, size);
  f.read_pos += size;
  return static_cast<long>(size);
}

long fake_write(int fd, const void* data, size_t size) {
  FakeFile& f = the_fake;
  std::string& sink = fd == kStandardError ? f.standard_error : f.output;
  if (fd != kStandardError && f.fail_write_after != kNever &&
      f.output.size() + size > f.fail_write_after) {
    errno = ENOSPC;
    return -1;
  }
  sink.append(static_cast<const char*>(data), size);
  return static_cast<long>(size);
}

int fake_close(int) {
  if (!the_fake.fail_close) return 0;
  errno = EIO;
  return -1;
}

}  // namespace

const FileOps kFakeFileOps = {.read = fake_read, .write = fake_write, .close = fake_close};

FakeFile& fake_file() {
  return the_fake;
}

FakeFile& reset_fake_file() {
  the_fake = FakeFile();
  return the_fake;
}
