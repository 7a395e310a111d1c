#include "stream_skip.h"

#if MKZOTIDX_X86_KERNELS
#include <cpuid.h>
#endif

namespace {

// How far at a time the LF that ends a long line is sought: a dozen line reads.
constexpr size_t kLongLineLook = 16 * kMarkBits;
// The bytes of a line read that tell a header or an entry marker line.
constexpr size_t kCandidateBytes = kMarkerEnd;
// The bytes at the start of a line read whose CRs are taken out to find its first ones.
constexpr size_t kCandidateWindow = 8;
// The marker bytes, in a word of the line's bytes.
constexpr uint64_t kMarkerMask = 0xFFFF;
constexpr uint64_t kMarkerWord = uint64_t{kMarkerLead} | uint64_t{kMarkerTrail} << 8;

template <size_t (*count)(uint64_t)>
[[gnu::always_inline]] inline void rank_marks(const uint64_t* marks, size_t words,
                                              uint32_t* ranks) {
  uint32_t before = 0;
  for (size_t w = 0; w < words; ++w) {
    ranks[w] = before;
    before += static_cast<uint32_t>(count(marks[w]));
  }
  ranks[words] = before;
}

template <size_t (*count)(uint64_t)>
[[gnu::always_inline]] inline void rank_block(ManualStream& manual) {
  if (manual.ranked) return;
  const size_t words = mark_words(manual.end);
  rank_marks<count>(manual.strays, words, manual.stray_ranks.get());
  rank_marks<count>(manual.line_feeds, words, manual.line_feed_ranks.get());
  manual.ranked = true;
}

// The marks before at, which is at most the block's end.
template <size_t (*count)(uint64_t)>
[[gnu::always_inline]] inline size_t rank_at(const uint64_t* marks, const uint32_t* ranks,
                                             size_t words, size_t at) {
  const size_t w = at / kMarkBits;
  const uint64_t bits = w < words ? marks[w] : 0;
  return ranks[w] + count(bits & ((uint64_t{1} << (at % kMarkBits)) - 1));
}

// Whether the line from start to the LF at (or, with no LF in the word, beyond) lf holds at
// most kPlainLineBytes bytes once a CR that ends it is dropped. A CR just before lf is
// followed by an LF there; other CRs only make the line look longer than it is, unless they
// are counted out as the stray ones.
bool is_one_line_read(size_t size, const char* block, size_t lf) {
  return size <= kPlainLineBytes ||
         (size == kPlainLineBytes + 1 && block[lf - 1] == kCarriageReturn);
}

// The same where the line is longer but for stray CRs, which the ranks count out. It is
// rare and kept out of line, in a version for each count as the skip has, so that the skip's
// word loop, which is where a manual spends its time, keeps its values in registers.
template <size_t (*count)(uint64_t)>
[[gnu::always_inline]] inline bool is_one_line_read_among_strays(ManualStream& manual, size_t start,
                                                                 size_t lf) {
  rank_block<count>(manual);
  // A word without LF puts lf past the block's end at most in the block's last word.
  const size_t words = mark_words(manual.end), to = std::min(lf, manual.end);
  const size_t strays = rank_at<count>(manual.strays, manual.stray_ranks.get(), words, to) -
                        rank_at<count>(manual.strays, manual.stray_ranks.get(), words, start);
  return is_one_line_read(lf - start - strays, manual.block, lf);
}

[[gnu::noinline]] bool is_one_line_read_among_strays_portable(ManualStream& manual, size_t start,
                                                              size_t lf) {
  return is_one_line_read_among_strays<count_bits>(manual, start, lf);
}

#if MKZOTIDX_X86_KERNELS
[[gnu::noinline, gnu::target("popcnt,bmi,lzcnt")]] bool is_one_line_read_among_strays_bmi(
    ManualStream& manual, size_t start, size_t lf) {
  return is_one_line_read_among_strays<count_bits_popcnt>(manual, start, lf);
}
#endif

// Whether a kernel counts with the processor's instruction, and so calls the out-of-line
// parts built for it.
template <size_t (*count)(uint64_t)>
inline constexpr bool kCountsByInstruction = false;
#if MKZOTIDX_X86_KERNELS
template <>
inline constexpr bool kCountsByInstruction<count_bits_popcnt> = true;
#endif

template <size_t (*count)(uint64_t)>
[[gnu::always_inline]] inline bool is_one_line_read_among_strays_chosen(ManualStream& manual,
                                                                        size_t start, size_t lf) {
#if MKZOTIDX_X86_KERNELS
  if constexpr (kCountsByInstruction<count>)
    return is_one_line_read_among_strays_bmi(manual, start, lf);
#endif
  return is_one_line_read_among_strays_portable(manual, start, lf);
}

// Where a line read of kLineReadBytes starting at pos ends when the stray CRs among its bytes
// are dropped: past its last byte, or past end. The least end that leaves kLineReadBytes
// bytes besides the CRs before it.
template <size_t (*count)(uint64_t)>
[[gnu::always_inline]] inline size_t past_stray_returns(const ManualStream& manual, size_t pos) {
  const size_t words = mark_words(manual.end);
  const uint32_t* ranks = manual.stray_ranks.get();
  const size_t before = rank_at<count>(manual.strays, ranks, words, pos);
  size_t to = pos + kLineReadBytes;
  while (to <= manual.end) {
    size_t next = pos + kLineReadBytes + rank_at<count>(manual.strays, ranks, words, to) - before;
    if (next == to) return to;
    to = next;
  }
  return to;
}

template <size_t (*count)(uint64_t)>
[[gnu::always_inline]] inline bool has_line_feed_between(const ManualStream& manual, size_t from,
                                                         size_t to) {
  const size_t words = mark_words(manual.end);
  const uint32_t* ranks = manual.line_feed_ranks.get();
  return rank_at<count>(manual.line_feeds, ranks, words, to) !=
         rank_at<count>(manual.line_feeds, ranks, words, from);
}

// The high bit of each byte of word that is byte. The bytes of x are zero just where word
// holds byte. Adding 0x7F to a byte's low seven bits sets its high bit unless they are all
// zero, and never carries into the next byte (0x7F + 0x7F < 0x100); or-ing in x itself
// covers the bytes whose high bit was set. What is left clear is the high bit of each zero
// byte and of no other: unlike the shorter (x - 0x01..) & ~x test, which may also flag a byte
// above a zero one, this is exact, as the CRs' removal needs one bit per CR.
uint64_t bytes_equal_to(uint64_t word, unsigned char byte) {
  const uint64_t x = word ^ (kLowBytes * byte);
  return ~(((x & ~kHighBits) + ~kHighBits) | x | ~kHighBits);
}

}  // namespace

bool is_candidate_among_returns(const char* block, size_t start, size_t end) {
  // Near the block's end the line may go on in the next block.
  if (end - start < kCandidateWindow) return true;
  // The window's bytes, first byte lowest: one load where they lie so in memory.
  static_assert(kCandidateWindow == sizeof(uint64_t));
  uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, block + start, sizeof word);
  } else {
    for (size_t i = 0; i < kCandidateWindow; ++i)
      word |= uint64_t{static_cast<unsigned char>(block[start + i])} << (8 * i);
  }
  uint64_t returns = bytes_equal_to(word, static_cast<unsigned char>(kCarriageReturn));
  // Most such lines hold neither a header's first byte nor the marker's: with no more CRs
  // than the window has room for, their first bytes are all in it, and none can be one.
  // The sum of the CR bits, each moved down to its byte's low bit, is their count.
  const size_t crs = static_cast<size_t>((((returns >> 7) * kLowBytes) >> 56));
  if (crs <= kCandidateWindow - kCandidateBytes &&
      (bytes_equal_to(word, static_cast<unsigned char>(kHeaderPrefix[0])) |
       bytes_equal_to(word, kMarkerLead)) == 0)
    return false;
  // Each CR is taken out in turn, the bytes above it moved down, without a branch:
  // returns & -returns is the high bit of the lowest CR's byte, and shifted down to that
  // byte's low bit, less one, it masks the bytes below the CR. Those stay; the ones above move
  // down a byte over it, and their CR bits with them. Once no CR is left the mask is every
  // byte (0 - 1) and nothing moves. Bytes after an LF may be taken for the line's own: that
  // only ever adds a candidate.
  for (size_t i = 0; i < kCandidateBytes; ++i) {
    const uint64_t below = ((returns & (~returns + 1)) >> 7) - 1;
    word = (word & below) | ((word >> 8) & ~below);
    returns = (returns & below) | ((returns >> 8) & ~below);
  }
  if (returns != 0) return true;  // too many CRs to tell from the window
  return (word & kHeaderMask) == kHeaderWord ||
         ((word >> (8 * kMarkerOffset)) & kMarkerMask) == kMarkerWord;
}

namespace {

// Without stray CRs the reads of a long line are each kLineReadBytes on: all that end
// kPlainLineSpan bytes or more before the line's LF, or the block's end, are passed over
// together, up to the first whose start is a candidate. The LF is sought a stretch at a time,
// so that a candidate a read or two on costs no search to the block's end. Returns where the
// reads passed end.
[[gnu::always_inline]] inline size_t pass_plain_long_reads(const char* block, size_t end,
                                                           const uint64_t* line_feeds,
                                                           const uint64_t* suspects, size_t at) {
  for (;;) {
    const size_t look = std::min(end, at + kLongLineLook);
    const size_t bound = next_mark(line_feeds, at, look);
    while (at + kPlainLineSpan <= bound && !is_suspect_candidate(block, end, suspects, at))
      at += kLineReadBytes;
    // An LF, the block's end or a candidate ends the reads; else no LF lies before look.
    if (bound < look || look == end || at + kPlainLineSpan <= bound) return at;
  }
}

[[gnu::always_inline]] inline size_t skip_plain_long_reads(ManualStream& manual) {
  const size_t pos = manual.pos;
  manual.pos =
      pass_plain_long_reads(manual.block, manual.end, manual.line_feeds, manual.suspects, pos);
  return (manual.pos - pos) / kLineReadBytes;
}

// Where the word loop of skip_short_lines stands: the word, its LFs not yet passed, whether
// the word before ended in an LF, the start of the first line not passed, and the lines passed.
struct WordRun {
  size_t w;
  uint64_t lf, carry;
  size_t pos, skipped;
  size_t last_header;  // counted as skipped is, or PassedLines::kNoHeader
};

// What pass_other_starts found among a word's starts: the last header before the candidate it
// stopped at, and that candidate, each as a bit, or 0 for none.
struct OtherStarts {
  uint64_t header, candidate;
};

// Goes on over the starts in bits, of lines in the word at base, the first of them no plain
// header: each is a header, an ordinary line or a candidate, where it stops. Kept out of
// line: it may take the CRs out of a line's first bytes, and that call, inlined, would cost
// the word loop its registers.
[[gnu::noinline]] OtherStarts pass_other_starts(const char* block, size_t end, size_t base,
                                                uint64_t bits, uint64_t header) {
  for (; bits != 0; bits &= bits - 1) {
    const size_t start = base + static_cast<size_t>(std::countr_zero(bits));
    if (is_plain_header(block, start))
      header = bits & -bits;
    else if (is_candidate_line(block, start, end))
      return {header, bits & -bits};
  }
  return {header, 0};
}

// Why pass_words returned.
enum class WordsEnd { kBlockEnd, kCandidate, kLongLine };

// The word loop: every line that starts after one of a word's LFs must be ordinary or a
// header, and the line that starts at pos must end soon enough to be a single line read. The
// lines before another candidate in the word are passed over, and the loop stops at it. Where
// the first line of a word is more than kPlainLineBytes long, only the caller can tell (it may
// end in a CR LF, or hold stray CRs): the loop returns, and is called again with first_known
// once it is known to be one line read. The first line is tested before any header of the word
// is noted, so that none is noted past a longer line.
//
// This loop is where a manual spends most of its time: what it calls but rarely is kept out of
// line, so that its values stay in registers.
template <size_t (*count)(uint64_t)>
[[gnu::always_inline]] inline WordsEnd pass_words(const char* block, size_t end,
                                                  const uint64_t* line_feeds,
                                                  const uint64_t* suspects, WordRun& run,
                                                  bool first_known, bool plain) {
  const size_t words = mark_words(end);
  size_t w = run.w, pos = run.pos, skipped = run.skipped;
  uint64_t lf = run.lf, carry = run.carry;
  WordsEnd why;
  for (;;) {
    const size_t base = w * kMarkBits;
    const size_t first = base + static_cast<size_t>(std::countr_zero(lf));
    // The length first: it is all most words need; is_one_line_read then allows a CR LF.
    if (first - pos > kPlainLineBytes && !first_known &&
        !is_one_line_read(first - pos, block, first)) {
      // Without stray CRs a longer line is its reads of 80 bytes and a short last one: they
      // are passed here, and the line's last read is taken as the first line of its word.
      // With them, or where no read is passed, the caller tells.
      const size_t at = plain ? pass_plain_long_reads(block, end, line_feeds, suspects, pos) : pos;
      if (at == pos) {
        why = WordsEnd::kLongLine;
        break;
      }
      skipped += (at - pos) / kLineReadBytes;
      pos = at;
      if (is_suspect_candidate(block, end, suspects, pos)) {
        if (!is_plain_header(block, pos)) {
          why = WordsEnd::kCandidate;
          break;
        }
        run.last_header = skipped;
      }
      w = pos / kMarkBits;
      lf = line_feeds[w] & (~uint64_t{0} << (pos % kMarkBits));
      carry = 0;  // no LF ends the read before pos
      continue;
    }
    first_known = false;
    bool stop = false;
    if (const uint64_t starts = ((lf << 1) | carry) & suspects[w]; starts != 0) {
      // The plain headers first, in a loop that calls nothing, so that its values stay in
      // registers; the first other start takes the call.
      uint64_t bits = starts, header = 0;  // header: the start of the word's last one, as a bit
      for (;
           bits != 0 && is_plain_header(block, base + static_cast<size_t>(std::countr_zero(bits)));
           bits &= bits - 1)
        header = bits & -bits;
      if (bits != 0) {
        const OtherStarts other = pass_other_starts(block, end, base, bits, header);
        header = other.header;
        if (other.candidate != 0) {
          lf &= other.candidate - 1;
          stop = true;
        }
      }
      if (header != 0) run.last_header = skipped + count(lf & (header - 1));
    }
    skipped += count(lf);
    // Without a branch: one word in several holds no LF, too often to predict.
    pos = lf != 0 ? base + static_cast<size_t>(std::bit_width(lf)) : pos;
    carry = lf >> (kMarkBits - 1);
    if (stop) {
      why = WordsEnd::kCandidate;
      break;
    }
    if (++w == words) {
      why = WordsEnd::kBlockEnd;
      break;
    }
    lf = line_feeds[w];
  }
  run.w = w, run.lf = lf, run.carry = carry, run.pos = pos, run.skipped = skipped;
  return why;
}

// The lines of skip_ordinary_lines that are each a line read of their own, compiled once for
// the baseline and, where the processor has them, once more with its bit-counting
// instructions. Headers are passed over as ordinary lines, the last one noted in passed.
// Returns whether long reads may follow: at the block's end, or at a line longer but for stray
// CRs. Without them pass_words has passed every long read it could.
template <size_t (*count)(uint64_t)>
[[gnu::always_inline]] inline bool skip_short_lines(ManualStream& manual, PassedLines& passed) {
  if (manual.pos >= manual.end) return true;
  const size_t pos = manual.pos;  // the start of the first line not passed over
  if (is_candidate_line(manual, pos)) {
    if (!is_plain_header(manual.block, pos)) return false;
    passed.last_header = passed.count;
  }
  const size_t w = pos / kMarkBits;
  // Bits below pos in its word belong to lines already read.
  const uint64_t line_feeds = manual.line_feeds[w] & (~uint64_t{0} << (pos % kMarkBits));
  WordRun run = {w, line_feeds, 0, pos, 0, PassedLines::kNoHeader};
  bool first_known = false;
  WordsEnd why;
  while ((why = pass_words<count>(manual.block, manual.end, manual.line_feeds, manual.suspects, run,
                                  first_known, !manual.has_strays)) == WordsEnd::kLongLine) {
    const size_t first = run.w * kMarkBits + static_cast<size_t>(std::countr_zero(run.lf));
    // pass_words has found it longer but for stray CRs, which only the ranks count out.
    if (!manual.has_strays || !is_one_line_read_among_strays_chosen<count>(manual, run.pos, first))
      break;
    first_known = true;
  }
  if (run.last_header != PassedLines::kNoHeader)
    passed.last_header = passed.count + run.last_header;
  manual.pos = run.pos;
  passed.count += run.skipped;
  return why == WordsEnd::kBlockEnd || (why == WordsEnd::kLongLine && manual.has_strays);
}

// Passes over the line reads of 80 bytes, of a line without LF among them, whose start is no
// suspect; stops before one that might end sooner or lie past the block's end. Where the block
// has stray CRs, a read's 80 bytes are counted without them.
template <size_t (*count)(uint64_t)>
[[gnu::always_inline]] inline size_t skip_long_reads(ManualStream& manual) {
  if (!manual.has_strays) return skip_plain_long_reads(manual);
  size_t skipped = 0;
  for (;;) {
    const size_t pos = manual.pos;
    if (pos >= manual.end || is_candidate_line(manual, pos)) return skipped;
    // The read ends no sooner than kLineReadBytes on: where that is past the block, the
    // counts of the block's marks need not be made to tell. This is most often the block's
    // last line, which goes on in the next.
    if (pos + kLineReadBytes >= manual.end) return skipped;
    // No CR in [pos, after) but stray ones, since an LF would follow the others; and none at
    // after, where a CR before an LF would pass for a byte.
    rank_block<count>(manual);
    // A block without LF, as a manual without any has, needs no count of them for each read.
    const bool line_feeds = manual.line_feed_ranks[mark_words(manual.end)] != 0;
    const size_t after = past_stray_returns<count>(manual, pos);
    if (after >= manual.end || (line_feeds && has_line_feed_between<count>(manual, pos, after + 1)))
      return skipped;
    manual.pos = after;
    ++skipped;
  }
}

template <size_t (*count)(uint64_t)>
[[gnu::always_inline]] inline PassedLines skip_words(ManualStream& manual) {
  PassedLines passed = {0, PassedLines::kNoHeader};
  for (;;) {
    if (!skip_short_lines<count>(manual, passed)) return passed;
    size_t long_reads = skip_long_reads<count>(manual);
    if (long_reads == 0) return passed;
    passed.count += long_reads;
  }
}

// Where a kernel starts: at a cache line, so that its loops fall on the same lines of code
// whatever is linked before it, and its speed does not move with unrelated code.
constexpr size_t kKernelAlignment = 64;

}  // namespace

// Kept out of skip_ordinary_lines_chosen, so that choosing saves none of the registers the
// kernel uses: the scan calls it once for each entry block and each other stop.
[[gnu::noinline, gnu::aligned(kKernelAlignment)]] PassedLines skip_ordinary_lines_portable(
    ManualStream& manual) {
  return skip_words<count_bits>(manual);
}

#if MKZOTIDX_X86_KERNELS
[[gnu::target("popcnt,bmi,lzcnt"), gnu::aligned(kKernelAlignment)]] PassedLines
skip_ordinary_lines_bmi(ManualStream& manual) {
  return skip_words<count_bits_popcnt>(manual);
}

namespace {

// The processor's extended features, where it tells whether it has LZCNT: Clang's
// __builtin_cpu_supports has no name for it.
constexpr unsigned kExtendedFeatures = 0x80000001;

bool has_lzcnt() {
  unsigned eax, ebx, ecx, edx;
  return __get_cpuid(kExtendedFeatures, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;
}

}  // namespace
#endif

PassedLines skip_ordinary_lines_chosen(ManualStream& manual) {
#if MKZOTIDX_X86_KERNELS
  static const bool bmi =
      __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") && has_lzcnt();
  if (bmi) return skip_ordinary_lines_bmi(manual);
#endif
  return skip_ordinary_lines_portable(manual);
}
