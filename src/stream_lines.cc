#include "stream_lines.h"

#include <cstdint>
#include <cstring>

namespace {

// Appends the bytes of [from, to) but the CRs to out at size; returns the new size.
size_t append_without_returns(char* out, size_t size, const char* from, const char* to) {
  while (from < to) {
    const void* cr = std::memchr(from, kCarriageReturn, static_cast<size_t>(to - from));
    const char* run_end = cr ? static_cast<const char*>(cr) : to;
    std::memcpy(out + size, from, static_cast<size_t>(run_end - from));
    size += static_cast<size_t>(run_end - from);
    from = run_end + (cr ? 1 : 0);
  }
  return size;
}

// One line read, a block at a time: the bytes of each block are copied in runs between CRs.
// Writes the line read and a NUL to out, which holds kLineReadBytes + 1, and returns its
// size, 0 only at the end of the file.
size_t read_line_blockwise(ManualStream& manual, char* out) {
  size_t size = 0;
  while (size < kLineReadBytes) {
    if (manual.pos == manual.end && !refill_manual(manual)) break;
    // At most as many bytes as the line read still lacks: fewer once the CRs are dropped.
    size_t stop = std::min(manual.end, manual.pos + (kLineReadBytes - size));
    size_t lf = next_mark(manual.line_feeds, manual.pos, stop);
    size_t taken = lf < stop ? lf + 1 : stop;
    size = append_without_returns(out, size, manual.block + manual.pos, manual.block + taken);
    manual.pos = taken;
    if (lf < stop) break;
  }
  out[size] = '\0';
  return size;
}

// A line read taken whole from the block, copied as read_line leaves it.
size_t copy_plain_line(LineBuffer& buffer, const LineView& plain) {
  // A copy of fixed size is a few moves, not a call: the block has room past its end.
  std::memcpy(buffer, plain.data, kLineReadBytes);
  size_t size = plain.size;
  if (plain.line_feed) buffer[size++] = kLineFeed;
  buffer[size] = '\0';
  return size;
}

// A line read that take_plain_line left, or any on the plain path.
size_t read_other_line(LineBuffer& buffer, ManualStream& manual, LinePath path) {
  if (path == LinePath::kFast) return read_line_blockwise(manual, buffer);
  size_t size = 0;
  while (size < kLineReadBytes) {
    int byte = manual_getc(manual);
    if (byte == kEndOfFile) break;
    buffer[size++] = static_cast<char>(byte);
    if (byte == kLineFeed) break;
  }
  buffer[size] = '\0';
  return size;
}

// Where the text of a line read of read bytes ends: at its first NUL. Sought eight bytes at a
// time, since a call costs more than the few words of a line.
//
// A word holds a zero byte just when (word - kLowBytes) & ~word & kHighBits is not zero: the
// lowest zero byte borrows and its high bit is set, while & ~word drops the bytes whose own
// high bit was set. A borrow only runs upwards from a zero byte, so a word without one gives
// zero; the bytes are then looked at one by one to find which.
size_t text_size(const LineBuffer& buffer, size_t read) {
  size_t size = 0;
  for (uint64_t word; size + sizeof word <= read; size += sizeof word) {
    std::memcpy(&word, buffer + size, sizeof word);
    if (((word - kLowBytes) & ~word & kHighBits) != 0) break;
  }
  while (size < read && buffer[size] != '\0') ++size;
  return size;
}

}  // namespace

size_t read_line(LineBuffer& buffer, ManualStream& manual, LinePath path) {
  LineView plain;
  if (path == LinePath::kFast && take_plain_line(manual, plain))
    return copy_plain_line(buffer, plain);
  return read_other_line(buffer, manual, path);
}

std::string_view read_trimmed_view(ManualStream& manual, LineBuffer& buffer, LinePath path) {
  LineView plain;
  if (path == LinePath::kBytewise || !take_plain_line(manual, plain)) {
    const size_t size = text_size(buffer, read_other_line(buffer, manual, path));
    return {buffer, size > 0 ? size - 1 : 0};
  }
  // The read is the line and its LF, if it had one; its text ends at a NUL among its bytes.
  size_t size = plain.size + (plain.line_feed ? 1 : 0);
  if (!is_free_of_nul(manual, plain.data, plain.size))
    size = static_cast<size_t>(static_cast<const char*>(std::memchr(plain.data, '\0', plain.size)) -
                               plain.data);
  return {plain.data, size > 0 ? size - 1 : 0};
}
