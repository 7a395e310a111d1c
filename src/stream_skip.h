// Passing over the ordinary line reads a word of the block at a time: the test of whether a
// line read might be a header or an entry marker line, and the kernels that skip the others,
// chosen by what the processor has.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format.h"
#include "stream.h"
#include "stream_lines.h"
#include "stream_marks.h"

// Whether the line read starting at start, whose first bytes hold a CR, might be a header or
// an entry marker line: its first bytes are put together without the CRs, as far as the block
// and a short look go.
bool is_candidate_among_returns(const char* block, size_t start, size_t end);

// Whether a line read starting at start in a block of end bytes might be a header or an entry
// marker line.
inline bool is_candidate_line(const char* block, size_t start, size_t end) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(block + start);
  // A CR before the marker bytes may make them pass here and not once it is dropped: the
  // line is then only looked at more closely.
  return (b[0] == kHeaderPrefix[0] && b[1] == kHeaderPrefix[1] && b[2] == kHeaderPrefix[2]) ||
         (b[kMarkerOffset] == kMarkerLead && b[kMarkerOffset + 1] == kMarkerTrail) ||
         ((b[0] == kCarriageReturn || b[1] == kCarriageReturn || b[2] == kCarriageReturn ||
           b[kMarkerOffset + 1] == kCarriageReturn) &&
          is_candidate_among_returns(block, start, end));
}

// The same where the block's suspects tell first: most starts are no suspect.
inline bool is_suspect_candidate(const char* block, size_t end, const uint64_t* suspects,
                                 size_t start) {
  return mark_at(suspects, start) && is_candidate_line(block, start, end);
}
inline bool is_candidate_line(const ManualStream& manual, size_t start) {
  return is_suspect_candidate(manual.block, manual.end, manual.suspects, start);
}

// The first bytes of a header, in a word of a line's bytes taken first byte lowest.
inline constexpr uint64_t kHeaderMask = 0xFFFFFF;
inline constexpr uint64_t kHeaderWord =
    uint64_t{static_cast<unsigned char>(kHeaderPrefix[0])} |
    uint64_t{static_cast<unsigned char>(kHeaderPrefix[1])} << 8 |
    uint64_t{static_cast<unsigned char>(kHeaderPrefix[2])} << 16;

// Whether the line read starting at start is a header whatever else it holds: its first bytes
// are the prefix itself, so no CR can stand among them, and the marker's bytes would fall on
// the prefix's, so it is no entry marker line.
inline bool is_plain_header(const char* block, size_t start) {
  static_assert(kMarkerOffset < kHeaderPrefix.size());
  // One load and one compare where the bytes lie first byte lowest: in a run of headers this
  // is the test of every line. The fourth byte is read too, and masked off: the block's
  // padding holds it where the line ends the block.
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t word;
    std::memcpy(&word, block + start, sizeof word);
    return (word & kHeaderMask) == kHeaderWord;
  }
  const unsigned char* b = reinterpret_cast<const unsigned char*>(block + start);
  return (uint64_t{b[0]} | uint64_t{b[1]} << 8 | uint64_t{b[2]} << 16) == kHeaderWord;
}

// The line reads passed over, and which of them was the last header among them: only the
// last tells the page of the entry blocks that follow.
struct PassedLines {
  static constexpr size_t kNoHeader = static_cast<size_t>(-1);

  size_t count;
  // Counted from the first line read passed; kNoHeader for none. It may equal count: the line
  // read at the stream's place, not passed, is then a header too.
  size_t last_header;
};

// Passes over the line reads that can be no entry marker line, headers among them, and
// returns how many, as take_plain_line would take them one at a time. This is where a manual
// spends nearly all its time, so it goes a 64-byte word of the block at a time.
PassedLines skip_ordinary_lines_chosen(ManualStream& manual);
inline PassedLines skip_ordinary_lines(ManualStream& manual) {
  // In a run of entry marker lines, most often nothing to pass, and no call.
  if (manual.pos < manual.end && is_candidate_line(manual, manual.pos) &&
      !is_plain_header(manual.block, manual.pos))
    return {0, PassedLines::kNoHeader};
  return skip_ordinary_lines_chosen(manual);
}
// The kernels it chooses from: the portable one and, on x86-64, one with the bit-counting
// instructions of BMI, POPCNT and LZCNT, for processors that have them. LZCNT finds where a
// word's last line ends in one cycle where BSR, which the baseline has, takes several.
PassedLines skip_ordinary_lines_portable(ManualStream& manual);
#if MKZOTIDX_X86_KERNELS
PassedLines skip_ordinary_lines_bmi(ManualStream& manual);
#endif
