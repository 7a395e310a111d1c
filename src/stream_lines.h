// The line reads of the manual: up to the first LF, the 80th byte or the end of the file,
// taken in place from the block where they can be and copied where they cannot.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format.h"
#include "stream.h"

inline constexpr size_t kLineBufferSize = kLineReadBytes + 1;

// A line read copied out of the stream, NUL-terminated.
using LineBuffer = char[kLineBufferSize];

// A line read as the scan looks at it, in the block or in a LineBuffer: its bytes without the
// LF that ends it, and whether it had one.
struct LineView {
  const char* data;
  size_t size;
  bool line_feed;
};

// Whether a line read is a header line, or an entry marker line.
inline bool is_header_line(const LineView& line) {
  return is_header_line(line.data, line.size);
}
inline bool is_entry_marker_line(const LineView& line) {
  return is_entry_marker_line(line.data, line.size);
}

// Words of eight bytes, for the tests that look at a word of a line at once: a one in each
// byte, and the high bit of each byte.
inline constexpr uint64_t kLowBytes = 0x0101010101010101ull;
inline constexpr uint64_t kHighBits = 0x8080808080808080ull;

// A line read is at most this many bytes; one that ends in a line feed carries at most one
// byte fewer before it, so its LF lies within kPlainLineSpan bytes of its start (79 bytes,
// CR, LF).
inline constexpr size_t kPlainLineBytes = kLineReadBytes - 1;
inline constexpr size_t kPlainLineSpan = kPlainLineBytes + 2;

// How the line reads are taken: by the fast paths, or every one a byte at a time through
// manual_getc, the plain path that the tests and the fuzzer hold the fast ones against.
enum class LinePath : bool { kFast, kBytewise };

// The common case, taken without copying: the next line read lies whole in the block, with
// no CR in it but the one of a CR LF. Anything else is left for read_line and gives
// false.
inline bool take_plain_line(ManualStream& manual, LineView& line) {
  if (manual.pos > manual.clean_end) find_clean_end(manual);
  const size_t pos = manual.pos;
  const size_t limit = std::min(pos + kPlainLineSpan, manual.clean_end);
  const size_t lf = next_mark(manual.line_feeds, pos, limit);
  if (lf < limit) {
    size_t size = lf - pos;
    if (size > 0 && manual.block[lf - 1] == kCarriageReturn) --size;
    if (size <= kPlainLineBytes) {
      line = {manual.block + pos, size, true};
      manual.pos = lf + 1;
      return true;
    }
    // 80 bytes or more before this LF, no CR among the first 80: they are the line read.
  } else if (limit - pos < kPlainLineSpan) {
    return false;  // the line read may go on past the block or past a stray CR
  }
  // No LF among the next 81 bytes, and so no CR among the first 80.
  line = {manual.block + pos, kLineReadBytes, false};
  manual.pos = pos + kLineReadBytes;
  return true;
}

// One line read: up to the first LF (kept), the 80th byte or the end of the file. Returns the
// number of bytes read, 0 only at the end of the file; the buffer is NUL-terminated.
size_t read_line(LineBuffer& buffer, ManualStream& manual, LinePath path = LinePath::kFast);

// A line read with its last byte cut, whatever it is, as a view; the text ends at its first
// NUL. In place where take_plain_line can, else copied to buffer. Empty at the end of the
// file.
std::string_view read_trimmed_view(ManualStream& manual, LineBuffer& buffer,
                                   LinePath path = LinePath::kFast);

// The next line read as a view: in place where take_plain_line can, else copied to buffer.
// False only at the end of the file.
inline bool read_line_view(ManualStream& manual, LineBuffer& buffer, LineView& line,
                           LinePath path = LinePath::kFast) {
  if (path == LinePath::kFast && take_plain_line(manual, line)) return true;
  size_t size = read_line(buffer, manual, path);
  if (size == 0) return false;
  const bool line_feed = buffer[size - 1] == kLineFeed;
  line = {buffer, line_feed ? size - 1 : size, line_feed};
  return true;
}
