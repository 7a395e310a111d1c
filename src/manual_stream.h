// The manual opened as a DOS text stream: every CR is dropped wherever it stands, a 0x1A byte
// ends the file, and a failing read counts as the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "byte_marks.h"
#include "os_file.h"

inline constexpr int kEndOfFile = -1;
inline constexpr char kCarriageReturn = '\r';
inline constexpr size_t kManualBlockSize = 64 * 1024;

struct ManualStream {
  const FileOps* ops = &kSystemFileOps;
  int fd = kNoFile;
  std::unique_ptr<char[]> block;
  std::unique_ptr<uint64_t[]> line_feeds;  // byte marks of the block
  std::unique_ptr<uint64_t[]> suspects;
  size_t pos = 0;  // the unread bytes of the block are [pos, end), CRs still in them
  size_t end = 0;
  bool stray_returns = false;  // some CR in the block is not part of a CR LF
  bool file_ended = false;     // no further read of the file is made
  bool read_failed = false;    // the file ended because a read failed, not at its end

  ManualStream() = default;
  ManualStream(const ManualStream&) = delete;
  ManualStream& operator=(const ManualStream&) = delete;
  ~ManualStream();
};

// A line read without its line feed, as it stands in the block.
struct PlainLine {
  const char* data;
  size_t size;
};

bool open_manual(ManualStream& manual, const char* path, const FileOps& ops);
// For tests and tools that scan bytes already in hand: the stream reads from fd through ops.
void attach_manual(ManualStream& manual, int fd, const FileOps& ops);
void close_manual(ManualStream& manual);

// The next byte as text, or kEndOfFile. Inline for the bytes of the rare lines read one by
// one; a CR or the block's end takes the call.
int manual_getc_slow(ManualStream& manual);
inline int manual_getc(ManualStream& manual) {
  if (manual.pos < manual.end && manual.block[manual.pos] != kCarriageReturn)
    return static_cast<unsigned char>(manual.block[manual.pos++]);
  return manual_getc_slow(manual);
}

// A plain line read carries at most 79 bytes before its line end, so its LF lies within this
// many bytes of its start (79 bytes, CR, LF).
inline constexpr size_t kPlainLineBytes = 79;
inline constexpr size_t kPlainLineSpan = kPlainLineBytes + 2;

// The common case, taken without copying: the next line read ends in a line feed (CR LF or
// LF), holds no other CR and at most 79 bytes before it, and lies whole in the block.
// Anything else is left for manual_getc and gives false.
inline bool take_plain_line(ManualStream& manual, PlainLine& line) {
  if (manual.stray_returns) return false;
  size_t limit = manual.pos + kPlainLineSpan;
  if (limit > manual.end) limit = manual.end;
  size_t lf = next_mark(manual.line_feeds.get(), manual.pos, limit);
  if (lf == limit) return false;
  size_t size = lf - manual.pos;
  if (size > 0 && manual.block[lf - 1] == kCarriageReturn) --size;
  if (size > kPlainLineBytes) return false;
  line = {manual.block.get() + manual.pos, size};
  manual.pos = lf + 1;
  return true;
}

// Passes over the line reads that can be neither a header nor an entry marker line and
// returns how many, as take_plain_line would take them one at a time. This is where a manual
// spends nearly all its time, so it goes a 64-byte word of the block at a time.
size_t skip_ordinary_lines(ManualStream& manual);
