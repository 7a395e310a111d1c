// Bit maps of a block of the manual, one bit per byte, from which lines are found and passed
// over a word at a time instead of a byte at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

inline constexpr size_t kMarkBits = 64;
// The bytes past a block's end that marking reads; the caller keeps them zero.
inline constexpr size_t kMarkPadding = 2 * kMarkBits;

inline constexpr size_t mark_words(size_t size) {
  return (size + kMarkBits - 1) / kMarkBits;
}

struct BlockMarks {
  uint64_t* line_feeds;  // the LFs
  uint64_t* suspects;    // where a line starting there might be a header or an entry marker
};

// Marks data[0, size). Returns whether some byte wants a closer look: a CR not directly
// followed by an LF (only then can a CR stand inside a line), or a 0x1A.
bool mark_block(const char* data, size_t size, const BlockMarks& marks);
// The same without vector instructions; mark_block uses it where it knows none.
bool mark_block_portable(const char* data, size_t size, const BlockMarks& marks);

inline bool mark_at(const uint64_t* marks, size_t at) {
  return (marks[at / kMarkBits] >> (at % kMarkBits)) & 1;
}

// The first marked byte in [from, limit), or limit when there is none.
inline size_t next_mark(const uint64_t* marks, size_t from, size_t limit) {
  if (from >= limit) return limit;
  size_t w = from / kMarkBits;
  uint64_t bits = marks[w] & (~uint64_t{0} << (from % kMarkBits));
  while (bits == 0) {
    if (++w * kMarkBits >= limit) return limit;
    bits = marks[w];
  }
  size_t at = w * kMarkBits + static_cast<size_t>(std::countr_zero(bits));
  return at < limit ? at : limit;
}
