#include "stream_prepare.h"

#include <cstring>

#include "format.h"

namespace {

// Where more than one byte in this many is a stray CR, moving the block's bytes over them
// and marking it again costs less than counting them out of each line read.
constexpr size_t kDropStraysOneIn = 16;

// Marks the first size bytes; says whether some CR is not part of a CR LF, and whether some
// byte is 0x1A. An LF put past the end keeps a CR whose LF is in the next block from counting:
// that line straddles the blocks and is read a block at a time anyway. Its own mark is taken
// back.
MarkFinds mark(char* data, size_t size, const BlockMarks& marks) {
  std::memset(data + size, 0, kMarkPadding);
  data[size] = kLineFeed;
  const MarkFinds found = mark_block(data, size, marks);
  data[size] = '\0';
  if (size % kMarkBits != 0)
    marks.line_feeds[size / kMarkBits] &= ~(uint64_t{1} << (size % kMarkBits));
  return found;
}

// Moves the bytes together over the stray CRs; returns the size left. Dropping a stray CR
// makes no other CR stray.
size_t drop_stray_returns(char* data, size_t size, const uint64_t* strays) {
  size_t to = 0, from = 0;
  for (size_t w = 0; w < mark_words(size); ++w) {
    for (uint64_t bits = strays[w]; bits != 0; bits &= bits - 1) {
      size_t cr = w * kMarkBits + static_cast<size_t>(std::countr_zero(bits));
      std::memmove(data + to, data + from, cr - from);
      to += cr - from;
      from = cr + 1;
    }
  }
  std::memmove(data + to, data + from, size - from);
  return to + size - from;
}

}  // namespace

PreparedBlock prepare_block(char* data, size_t size, const BlockMarks& marks) {
  PreparedBlock block = {size, false, false};
  MarkFinds found = mark(data, size, marks);
  // Only a block that holds a 0x1A is searched for it.
  const void* eot = found & kFoundEndOfText ? std::memchr(data, kEndOfText, size) : nullptr;
  if (eot != nullptr) {
    block.size = static_cast<size_t>(static_cast<const char*>(eot) - data);
    block.end_of_text = true;
    found = mark(data, block.size, marks);
  }
  if (!(found & kFoundStrays)) return block;
  // The suspects are marked again when the strays are dropped.
  const size_t strays = suspect_stray_lines(block.size, marks.strays, marks.suspects);
  if (strays * kDropStraysOneIn > block.size) {
    block.size = drop_stray_returns(data, block.size, marks.strays);
    mark(data, block.size, marks);
  } else {
    block.has_strays = strays > 0;
  }
  return block;
}
