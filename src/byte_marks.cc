/*
 * Turns a block of text into two bit maps, 64 bytes to a word with bit i standing for byte i, and
 * one flag for the whole block that says whether a stray byte turned up. mark_block chooses the
 * code: on x86-64 AVX2 if the processor has it, else SSE2, and the portable loop on other targets.
 * The three chunk markers apply the same tests and must give the same bits, so a change to one
 * belongs in the others too. They look ahead of the byte they mark, and the last chunk is a full
 * 64 bytes, so they read past the block into its padding.
 */
#include "byte_marks.h"

#include "manual_format.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MKZOTIDX_X86 1
#endif

namespace {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kEndOfText = '\x1A';
constexpr char kHeaderFirst = kHeaderPrefix[0];
// Held as char like the text, so that a lead byte above 0x7F compares equal also where char is
// signed.
constexpr char kMarkerFirst = static_cast<char>(kMarkerLead);

// Each returns, for the 64 bytes at chunk, the LF bits and the suspect bits, and adds to
// stray any CR that no LF follows and any 0x1A.
using MarkChunk = void (*)(const char* chunk, uint64_t& line_feeds, uint64_t& suspects,
                           bool& stray);

void mark_chunk_portable(const char* chunk, uint64_t& line_feeds, uint64_t& suspects, bool& stray) {
  uint64_t lf = 0, suspect = 0;
  bool loose = false;
  for (size_t i = 0; i < kMarkBits; ++i) {
    lf |= uint64_t{chunk[i] == kLineFeed} << i;
    // A line starting at byte i would have its marker at i + kMarkerOffset, so that later byte
    // sets bit i. The bit is set whether or not a line starts there; it is a hint, not a finding.
    suspect |= uint64_t{chunk[i] == kHeaderFirst || chunk[i + kMarkerOffset] == kMarkerFirst} << i;
    // For i = 63 the byte after is the first of the next chunk, so a CR LF split between chunks is
    // not stray. A CR as the last byte of the block meets the zero padding and is.
    loose |= (chunk[i] == kCarriageReturn && chunk[i + 1] != kLineFeed) || chunk[i] == kEndOfText;
  }
  line_feeds = lf;
  suspects = suspect;
  stray |= loose;
}

#if MKZOTIDX_X86
void mark_chunk_sse2(const char* chunk, uint64_t& line_feeds, uint64_t& suspects, bool& stray) {
  const __m128i lf = _mm_set1_epi8(kLineFeed), cr = _mm_set1_epi8(kCarriageReturn);
  const __m128i header = _mm_set1_epi8(kHeaderFirst), marker = _mm_set1_epi8(kMarkerFirst);
  const __m128i eot = _mm_set1_epi8(kEndOfText);
  uint64_t l = 0, s = 0;
  __m128i loose = _mm_setzero_si128();
  for (size_t at = 0; at < kMarkBits; at += 16) {
    const char* p = chunk + at;
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kMarkerOffset));
    __m128i is_lf = _mm_cmpeq_epi8(here, lf);
    __m128i look = _mm_or_si128(_mm_cmpeq_epi8(here, header), _mm_cmpeq_epi8(third, marker));
    // andnot inverts its first operand: a byte counts when it is a CR and the next one is not an
    // LF.
    loose =
        _mm_or_si128(loose, _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(here, cr)));
    loose = _mm_or_si128(loose, _mm_cmpeq_epi8(here, eot));
    l |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(is_lf))} << at;
    s |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(look))} << at;
  }
  line_feeds = l;
  suspects = s;
  stray |= _mm_movemask_epi8(loose) != 0;
}

// loose stays a vector that collects over all chunks, so that mark_all_avx2 tests it once at the
// end and not per chunk.
__attribute__((target("avx2"), always_inline)) inline void mark_chunk_avx2(const char* chunk,
                                                                           uint64_t& line_feeds,
                                                                           uint64_t& suspects,
                                                                           __m256i& loose) {
  const __m256i lf = _mm256_set1_epi8(kLineFeed), cr = _mm256_set1_epi8(kCarriageReturn);
  const __m256i header = _mm256_set1_epi8(kHeaderFirst), marker = _mm256_set1_epi8(kMarkerFirst);
  const __m256i eot = _mm256_set1_epi8(kEndOfText);
  uint64_t l = 0, s = 0;
  for (size_t at = 0; at < kMarkBits; at += 32) {
    const char* p = chunk + at;
    __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    __m256i third = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + kMarkerOffset));
    __m256i is_lf = _mm256_cmpeq_epi8(here, lf);
    __m256i look =
        _mm256_or_si256(_mm256_cmpeq_epi8(here, header), _mm256_cmpeq_epi8(third, marker));
    loose = _mm256_or_si256(
        loose, _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf), _mm256_cmpeq_epi8(here, cr)));
    loose = _mm256_or_si256(loose, _mm256_cmpeq_epi8(here, eot));
    // The mask comes as a signed int; widened directly, one with bit 31 set would fill the upper
    // 32 bits with ones. Going through uint32_t keeps them zero.
    l |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(is_lf))} << at;
    s |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(look))} << at;
  }
  line_feeds = l;
  suspects = s;
}

#endif

template <MarkChunk mark_chunk>
bool mark_all(const char* data, size_t size, const BlockMarks& marks) {
  bool stray = false;
  // The size is rounded up to whole words: 100 bytes make two, and the second chunk covers bytes
  // 64 to 127. The zeros from 100 on match neither LF, CR nor 0x1A.
  for (size_t w = 0; w < mark_words(size); ++w)
    mark_chunk(data + w * kMarkBits, marks.line_feeds[w], marks.suspects[w], stray);
  return stray;
}

#if MKZOTIDX_X86
// The whole loop in AVX2 code, so that each chunk is marked inline.
__attribute__((target("avx2"))) bool mark_all_avx2(const char* data, size_t size,
                                                   const BlockMarks& marks) {
  __m256i loose = _mm256_setzero_si256();
  for (size_t w = 0; w < mark_words(size); ++w)
    mark_chunk_avx2(data + w * kMarkBits, marks.line_feeds[w], marks.suspects[w], loose);
  // testz gives 1 when no bit is set, so the negation means that some chunk held a stray byte.
  return !_mm256_testz_si256(loose, loose);
}

bool mark_block_x86(const char* data, size_t size, const BlockMarks& marks) {
  // The processor is asked once, on the first call. SSE2 belongs to every x86-64 processor and
  // needs no test.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? mark_all_avx2(data, size, marks) : mark_all<mark_chunk_sse2>(data, size, marks);
}
#endif

}  // namespace

bool mark_block(const char* data, size_t size, const BlockMarks& marks) {
#if MKZOTIDX_X86
  return mark_block_x86(data, size, marks);
#else
  return mark_block_portable(data, size, marks);
#endif
}

bool mark_block_portable(const char* data, size_t size, const BlockMarks& marks) {
  return mark_all<mark_chunk_portable>(data, size, marks);
}
