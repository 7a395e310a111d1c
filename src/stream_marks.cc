#include "stream_marks.h"

#include <cstring>

#include "format.h"

#if MKZOTIDX_X86_KERNELS
#include <immintrin.h>
#endif

namespace {

constexpr char kHeaderFirst = kHeaderPrefix[0];
constexpr char kMarkerFirst = static_cast<char>(kMarkerLead);
constexpr char kMarkerSecond = static_cast<char>(kMarkerTrail);

// Each marks the 64 bytes at chunk in word w of the marks and adds to found any CR that no LF
// follows and any 0x1A.
using MarkChunk = void (*)(const char* chunk, const BlockMarks& marks, size_t w, MarkFinds& found);

void mark_chunk_portable(const char* chunk, const BlockMarks& marks, size_t w, MarkFinds& found) {
  uint64_t lf = 0, suspect = 0, stray = 0;
  bool eot = false;
  for (size_t i = 0; i < kMarkBits; ++i) {
    lf |= uint64_t{chunk[i] == kLineFeed} << i;
    suspect |= uint64_t{chunk[i] == kHeaderFirst || (chunk[i + kMarkerOffset] == kMarkerFirst &&
                                                     chunk[i + kMarkerOffset + 1] == kMarkerSecond)}
               << i;
    stray |= uint64_t{chunk[i] == kCarriageReturn && chunk[i + 1] != kLineFeed} << i;
    eot |= chunk[i] == kEndOfText;
  }
  marks.line_feeds[w] = lf;
  marks.suspects[w] = suspect;
  marks.strays[w] = stray;
  found |= (stray != 0 ? kFoundStrays : 0) | (eot ? kFoundEndOfText : 0);
}

#if MKZOTIDX_X86_KERNELS
// Where the byte after each byte of the chunk is an LF, from the chunk's LFs: a CR is stray
// unless one follows it. The vector kernels take their stray CRs from this rather than from
// a compare of the bytes one on, which would cost them a fourth load.
inline uint64_t line_feeds_after(const char* chunk, uint64_t line_feeds) {
  return (line_feeds >> 1) | uint64_t{chunk[kMarkBits] == kLineFeed} << (kMarkBits - 1);
}

// The two vector kernels tell what a block holds in two ways, each the cheaper for its loop.
// The SSE2 one answers per chunk through found, as the portable one does: its stray CRs are in
// r anyway, so r != 0 is free, and only the 0x1A hits need a vector of their own, or-ed over
// the chunk and turned into one bit mask at its end. The AVX2 one keeps the 0x1A hits as
// a vector over the whole block (mark_all_avx2) and the stray CRs or-ed into one word, and
// tests both once, at the block's end.
void mark_chunk_sse2(const char* chunk, const BlockMarks& marks, size_t w, MarkFinds& found) {
  const __m128i lf = _mm_set1_epi8(kLineFeed), cr = _mm_set1_epi8(kCarriageReturn);
  const __m128i header = _mm_set1_epi8(kHeaderFirst), marker = _mm_set1_epi8(kMarkerFirst);
  const __m128i trail = _mm_set1_epi8(kMarkerSecond);
  const __m128i eot = _mm_set1_epi8(kEndOfText);
  uint64_t l = 0, s = 0, c = 0;
  __m128i ends = _mm_setzero_si128();
  for (size_t at = 0; at < kMarkBits; at += 16) {
    const char* p = chunk + at;
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kMarkerOffset));
    __m128i fourth = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kMarkerOffset + 1));
    __m128i look =
        _mm_or_si128(_mm_cmpeq_epi8(here, header),
                     _mm_and_si128(_mm_cmpeq_epi8(third, marker), _mm_cmpeq_epi8(fourth, trail)));
    ends = _mm_or_si128(ends, _mm_cmpeq_epi8(here, eot));
    l |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, lf)))} << at;
    s |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(look))} << at;
    c |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, cr)))} << at;
  }
  const uint64_t r = c & ~line_feeds_after(chunk, l);
  marks.line_feeds[w] = l;
  marks.suspects[w] = s;
  marks.strays[w] = r;
  found |= (r != 0 ? kFoundStrays : 0) | (_mm_movemask_epi8(ends) != 0 ? kFoundEndOfText : 0);
}

__attribute__((target("avx2"), always_inline)) inline void mark_chunk_avx2(const char* chunk,
                                                                           const BlockMarks& marks,
                                                                           size_t w, __m256i& ends,
                                                                           uint64_t& strays) {
  const __m256i lf = _mm256_set1_epi8(kLineFeed), cr = _mm256_set1_epi8(kCarriageReturn);
  const __m256i header = _mm256_set1_epi8(kHeaderFirst), marker = _mm256_set1_epi8(kMarkerFirst);
  const __m256i trail = _mm256_set1_epi8(kMarkerSecond);
  const __m256i eot = _mm256_set1_epi8(kEndOfText);
  uint64_t l = 0, s = 0, c = 0;
  for (size_t at = 0; at < kMarkBits; at += 32) {
    const char* p = chunk + at;
    __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i third = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + kMarkerOffset));
    __m256i fourth = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + kMarkerOffset + 1));
    __m256i look = _mm256_or_si256(
        _mm256_cmpeq_epi8(here, header),
        _mm256_and_si256(_mm256_cmpeq_epi8(third, marker), _mm256_cmpeq_epi8(fourth, trail)));
    ends = _mm256_or_si256(ends, _mm256_cmpeq_epi8(here, eot));
    l |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, lf)))} << at;
    s |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(look))} << at;
    c |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, cr)))} << at;
  }
  const uint64_t r = c & ~line_feeds_after(chunk, l);
  marks.line_feeds[w] = l;
  marks.suspects[w] = s;
  marks.strays[w] = r;
  strays |= r;
}

#endif

template <MarkChunk mark_chunk>
MarkFinds mark_all(const char* data, size_t size, const BlockMarks& marks) {
  MarkFinds found = 0;
  for (size_t w = 0; w < mark_words(size); ++w) mark_chunk(data + w * kMarkBits, marks, w, found);
  return found;
}

#if MKZOTIDX_X86_KERNELS
// The whole loop in AVX2 code, so that each chunk is marked inline.
__attribute__((target("avx2"))) MarkFinds mark_all_avx2(const char* data, size_t size,
                                                        const BlockMarks& marks) {
  __m256i ends = _mm256_setzero_si256();
  uint64_t strays = 0;
  for (size_t w = 0; w < mark_words(size); ++w)
    mark_chunk_avx2(data + w * kMarkBits, marks, w, ends, strays);
  return (strays != 0 ? kFoundStrays : 0) | (_mm256_testz_si256(ends, ends) ? 0 : kFoundEndOfText);
}
#endif

}  // namespace

#if MKZOTIDX_X86_KERNELS
MarkFinds mark_block_sse2(const char* data, size_t size, const BlockMarks& marks) {
  return mark_all<mark_chunk_sse2>(data, size, marks);
}

MarkFinds mark_block_avx2(const char* data, size_t size, const BlockMarks& marks) {
  return mark_all_avx2(data, size, marks);
}
#endif

MarkFinds mark_block(const char* data, size_t size, const BlockMarks& marks) {
#if MKZOTIDX_X86_KERNELS
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? mark_all_avx2(data, size, marks) : mark_block_sse2(data, size, marks);
#else
  return mark_block_portable(data, size, marks);
#endif
}

MarkFinds mark_block_portable(const char* data, size_t size, const BlockMarks& marks) {
  return mark_all<mark_chunk_portable>(data, size, marks);
}

namespace {

// The CRs of the bytes from `from`, a word's start, to size, a byte at a time: the portable
// kernel, and the last word of the vector ones, which may end short of a whole word.
MarkFinds mark_returns_from(const char* data, size_t from, size_t size, uint64_t* returns) {
  MarkFinds found = 0;
  for (size_t w = from / kMarkBits; w * kMarkBits < size; ++w) {
    uint64_t bits = 0;
    for (size_t i = 0; i < kMarkBits && w * kMarkBits + i < size; ++i) {
      const char byte = data[w * kMarkBits + i];
      bits |= uint64_t{byte == kCarriageReturn} << i;
      found |=
          (byte == kLineFeed ? kFoundLineFeed : 0) | (byte == kEndOfText ? kFoundEndOfText : 0);
    }
    returns[w] = bits;
  }
  return found;
}

// What the whole words held besides their CRs, once any of them held an LF or a 0x1A: the
// vector kernels keep one vector of both and tell them apart only then.
MarkFinds odd_bytes(const char* data, size_t size) {
  return (std::memchr(data, kLineFeed, size) ? kFoundLineFeed : 0) |
         (std::memchr(data, kEndOfText, size) ? kFoundEndOfText : 0);
}

}  // namespace

MarkFinds mark_returns_portable(const char* data, size_t size, uint64_t* returns) {
  return mark_returns_from(data, 0, size, returns);
}

#if MKZOTIDX_X86_KERNELS
MarkFinds mark_returns_sse2(const char* data, size_t size, uint64_t* returns) {
  const __m128i cr = _mm_set1_epi8(kCarriageReturn), lf = _mm_set1_epi8(kLineFeed);
  const __m128i eot = _mm_set1_epi8(kEndOfText);
  __m128i odd = _mm_setzero_si128();
  const size_t whole = size / kMarkBits;
  for (size_t w = 0; w < whole; ++w) {
    uint64_t bits = 0;
    for (size_t at = 0; at < kMarkBits; at += 16) {
      const __m128i here =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + w * kMarkBits + at));
      bits |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, cr)))} << at;
      odd = _mm_or_si128(odd, _mm_or_si128(_mm_cmpeq_epi8(here, lf), _mm_cmpeq_epi8(here, eot)));
    }
    returns[w] = bits;
  }
  const MarkFinds found = _mm_movemask_epi8(odd) != 0 ? odd_bytes(data, whole * kMarkBits) : 0;
  return found | mark_returns_from(data, whole * kMarkBits, size, returns);
}

__attribute__((target("avx2"))) MarkFinds mark_returns_avx2(const char* data, size_t size,
                                                            uint64_t* returns) {
  const __m256i cr = _mm256_set1_epi8(kCarriageReturn), lf = _mm256_set1_epi8(kLineFeed);
  const __m256i eot = _mm256_set1_epi8(kEndOfText);
  __m256i odd = _mm256_setzero_si256();
  const size_t whole = size / kMarkBits;
  for (size_t w = 0; w < whole; ++w) {
    const char* p = data + w * kMarkBits;
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    returns[w] = uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, cr)))} |
                 uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, cr)))}
                     << 32;
    odd = _mm256_or_si256(
        odd, _mm256_or_si256(
                 _mm256_or_si256(_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(low, eot)),
                 _mm256_or_si256(_mm256_cmpeq_epi8(high, lf), _mm256_cmpeq_epi8(high, eot))));
  }
  const MarkFinds found = _mm256_testz_si256(odd, odd) ? 0 : odd_bytes(data, whole * kMarkBits);
  return found | mark_returns_from(data, whole * kMarkBits, size, returns);
}
#endif

MarkFinds mark_returns(const char* data, size_t size, uint64_t* returns) {
#if MKZOTIDX_X86_KERNELS
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? mark_returns_avx2(data, size, returns) : mark_returns_sse2(data, size, returns);
#else
  return mark_returns_portable(data, size, returns);
#endif
}

namespace {

template <size_t (*count)(uint64_t)>
[[gnu::always_inline]] inline size_t suspect_strays(size_t size, const uint64_t* strays,
                                                    uint64_t* suspects) {
  size_t found = 0;
  const size_t words = mark_words(size);
  for (size_t w = 0; w < words; ++w) {
    uint64_t here = strays[w], next = w + 1 < words ? strays[w + 1] : 0;
    // Most blocks that have stray CRs have a few: most words add nothing.
    if ((here | next) == 0) continue;
    found += count(here);
    // A line starting at p has a stray CR among its first four bytes if one is at p to p + 3.
    suspects[w] |=
        here | (here >> 1) | (next << 63) | (here >> 2) | (next << 62) | (here >> 3) | (next << 61);
  }
  return found;
}

}  // namespace

#if MKZOTIDX_X86_KERNELS
[[gnu::target("popcnt")]] size_t suspect_stray_lines_popcnt(size_t size, const uint64_t* strays,
                                                            uint64_t* suspects) {
  return suspect_strays<count_bits_popcnt>(size, strays, suspects);
}

// Four words at a time, for a block where most words hold a stray CR: the word after each is
// the one loaded a word on. The last word, which has none after it, is left to the scalar
// loop with any others the vectors do not fill.
[[gnu::target("avx2,popcnt")]] size_t suspect_stray_lines_avx2(size_t size, const uint64_t* strays,
                                                               uint64_t* suspects) {
  constexpr size_t kLanes = 4;
  const size_t words = mark_words(size);
  size_t found = 0, w = 0;
  for (; w + kLanes < words; w += kLanes) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(strays + w));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(strays + w + 1));
    if (_mm256_testz_si256(here, here) && _mm256_testz_si256(next, next)) continue;
    const __m256i down =
        _mm256_or_si256(_mm256_or_si256(here, _mm256_srli_epi64(here, 1)),
                        _mm256_or_si256(_mm256_srli_epi64(here, 2), _mm256_srli_epi64(here, 3)));
    const __m256i up =
        _mm256_or_si256(_mm256_slli_epi64(next, 63),
                        _mm256_or_si256(_mm256_slli_epi64(next, 62), _mm256_slli_epi64(next, 61)));
    __m256i* out = reinterpret_cast<__m256i*>(suspects + w);
    _mm256_storeu_si256(out, _mm256_or_si256(_mm256_loadu_si256(out), _mm256_or_si256(down, up)));
    for (size_t k = 0; k < kLanes; ++k) found += count_bits_popcnt(strays[w + k]);
  }
  return found + suspect_strays<count_bits_popcnt>(size - w * kMarkBits, strays + w, suspects + w);
}
#endif

size_t suspect_stray_lines_portable(size_t size, const uint64_t* strays, uint64_t* suspects) {
  return suspect_strays<count_bits>(size, strays, suspects);
}

size_t suspect_stray_lines(size_t size, const uint64_t* strays, uint64_t* suspects) {
#if MKZOTIDX_X86_KERNELS
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  if (avx2) return suspect_stray_lines_avx2(size, strays, suspects);
  static const bool popcnt = __builtin_cpu_supports("popcnt");
  if (popcnt) return suspect_stray_lines_popcnt(size, strays, suspects);
#endif
  return suspect_stray_lines_portable(size, strays, suspects);
}
