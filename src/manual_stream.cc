#include "manual_stream.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfText = '\x1A';
// A plain line read carries at most 79 bytes before its line end, so its LF lies within this
// many bytes of its start (79 bytes, CR, LF).
constexpr size_t kPlainLineBytes = 79;
constexpr size_t kPlainLineSpan = kPlainLineBytes + 2;

// Reads the next block; false once the file has ended. A 0x1A ends the file where it stands.
bool refill(ManualStream& manual) {
  manual.pos = manual.end = 0;
  if (manual.file_ended) return false;
  long got;
  do {
    got = manual.ops->read(manual.fd, manual.block.get(), kManualBlockSize);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    manual.file_ended = true;
    return false;
  }
  size_t size = static_cast<size_t>(got);
  if (const void* eot = std::memchr(manual.block.get(), kEndOfText, size)) {
    size = static_cast<size_t>(static_cast<const char*>(eot) - manual.block.get());
    manual.file_ended = true;
  }
  manual.end = size;
  return size > 0;
}

}  // namespace

ManualStream::~ManualStream() {
  close_manual(*this);
}

void attach_manual(ManualStream& manual, int fd, const FileOps& ops) {
  manual.ops = &ops;
  manual.fd = fd;
  manual.block = std::make_unique<char[]>(kManualBlockSize);
  manual.pos = manual.end = 0;
  manual.file_ended = false;
}

bool open_manual(ManualStream& manual, const char* path, const FileOps& ops) {
  int fd = open_for_reading(path);
  if (fd == kNoFile) return false;
  attach_manual(manual, fd, ops);
  return true;
}

void close_manual(ManualStream& manual) {
  if (manual.fd == kNoFile) return;
  manual.ops->close(manual.fd);
  manual.fd = kNoFile;
}

int manual_getc(ManualStream& manual) {
  for (;;) {
    if (manual.pos == manual.end && !refill(manual)) return kEndOfFile;
    unsigned char byte = static_cast<unsigned char>(manual.block[manual.pos++]);
    if (byte != kCarriageReturn) return byte;
  }
}

bool take_plain_line(ManualStream& manual, PlainLine& line) {
  const char* start = manual.block.get() + manual.pos;
  size_t window = manual.end - manual.pos;
  if (window > kPlainLineSpan) window = kPlainLineSpan;
  const char* lf = static_cast<const char*>(std::memchr(start, kLineFeed, window));
  if (lf == nullptr) return false;
  size_t size = static_cast<size_t>(lf - start);
  size_t consumed = size + 1;
  if (size > 0 && start[size - 1] == kCarriageReturn) --size;
  if (size > kPlainLineBytes || std::memchr(start, kCarriageReturn, size) != nullptr) return false;
  line = {start, size};
  manual.pos += consumed;
  return true;
}
