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
  uint64_t* strays;      // the CRs that no LF follows
};

// What marking found that wants a closer look, as bits: a CR not directly followed by an LF
// (only then can a CR stand inside a line), and a 0x1A.
using MarkFinds = unsigned;
inline constexpr MarkFinds kFoundStrays = 1;
inline constexpr MarkFinds kFoundEndOfText = 2;
inline constexpr MarkFinds kFoundLineFeed = 4;  // only mark_returns tells it

// Marks data[0, size), reading kMarkPadding bytes past it, and returns what it found.
MarkFinds mark_block(const char* data, size_t size, const BlockMarks& marks);
// The same without vector instructions; mark_block uses it where it knows none.
MarkFinds mark_block_portable(const char* data, size_t size, const BlockMarks& marks);

// On x86-64 the kernels that use vector and bit-counting instructions are built beside the
// portable ones and chosen at run time by what the processor has.
#if defined(__x86_64__) && defined(__GNUC__)
#define MKZOTIDX_X86_KERNELS 1
// The kernels that mark_block chooses from, by what the processor has: SSE2 always, AVX2
// where present. Each gives what mark_block_portable gives.
MarkFinds mark_block_sse2(const char* data, size_t size, const BlockMarks& marks);
MarkFinds mark_block_avx2(const char* data, size_t size, const BlockMarks& marks);
#endif

// For a manual without LF, whose reads need its CRs alone: marks the CRs of data[0, size),
// reading no byte past it, and tells whether an LF or a 0x1A is among those bytes.
MarkFinds mark_returns(const char* data, size_t size, uint64_t* returns);
// The kernels it chooses from, each giving what the portable one gives.
MarkFinds mark_returns_portable(const char* data, size_t size, uint64_t* returns);
#if MKZOTIDX_X86_KERNELS
MarkFinds mark_returns_sse2(const char* data, size_t size, uint64_t* returns);
MarkFinds mark_returns_avx2(const char* data, size_t size, uint64_t* returns);
#endif

// For a block with stray CRs: marks as suspect each place where a line starting there has a
// stray CR among its first four bytes, since its header and marker bytes then lie further
// on. Returns the number of stray CRs.
size_t suspect_stray_lines(size_t size, const uint64_t* strays, uint64_t* suspects);
// The kernels it chooses from, each giving what the portable one gives.
size_t suspect_stray_lines_portable(size_t size, const uint64_t* strays, uint64_t* suspects);
#if MKZOTIDX_X86_KERNELS
size_t suspect_stray_lines_popcnt(size_t size, const uint64_t* strays, uint64_t* suspects);
size_t suspect_stray_lines_avx2(size_t size, const uint64_t* strays, uint64_t* suspects);
#endif

// The number of marks in a word, without the population count instruction that the baseline
// lacks (std::popcount would be a library call).
inline size_t count_bits(uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555ull;
  bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<size_t>((bits * 0x0101010101010101ull) >> 56);
}

#if MKZOTIDX_X86_KERNELS
// The same with the instruction: inlined only into a kernel built for a processor that has
// it, where the builtin is expanded to it; anywhere else it would be a library call.
[[gnu::always_inline]] inline size_t count_bits_popcnt(uint64_t bits) {
  return static_cast<size_t>(__builtin_popcountll(bits));
}
#endif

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
