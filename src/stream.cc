#include "stream.h"

#include <cerrno>
#include <cstring>

#include "os_read_some.h"
#include "stream_prepare.h"

namespace {

// The bytes of a line read that tell a header or an entry marker line.
constexpr size_t kCandidateBytes = kMarkerOffset + 2;
// The bytes looked at for a NUL at once: enough for the lines of a few entry blocks.
constexpr size_t kNulLook = 1024;
// The bytes at the start of a line read whose CRs are taken out to find its first ones.
constexpr size_t kCandidateWindow = 8;
constexpr uint64_t kLowBytes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;
// The first bytes of a header and the marker bytes, in a word of the line's bytes.
constexpr uint64_t kHeaderMask = 0xFFFFFF;
constexpr uint64_t kHeaderWord = uint64_t{static_cast<unsigned char>(kHeaderPrefix[0])} |
                                 uint64_t{static_cast<unsigned char>(kHeaderPrefix[1])} << 8 |
                                 uint64_t{static_cast<unsigned char>(kHeaderPrefix[2])} << 16;
constexpr uint64_t kMarkerMask = 0xFFFF;
constexpr uint64_t kMarkerWord = uint64_t{kMarkerLead} | uint64_t{kMarkerTrail} << 8;

void start_reading_ahead(ManualStream& manual) {
  auto ahead = std::make_unique<ReadAhead>();
  if (start_read_ahead(*ahead, *manual.ops, manual.fd, kManualBlockSize, kMarkPadding,
                       manual.read_ahead_prepares_at))
    manual.read_ahead = std::move(ahead);
  else
    manual.read_ahead_after = kNoReadAhead;
}

// The next block as its read returned it: from the reader thread once the manual has proved
// long enough, else read here.
FilledBlock read_block(ManualStream& manual) {
  // A read of a FIFO or a device may wait for as long as its writer likes: only the scan
  // reads those, so that no read is made, nor waited for, once a 0x1A has ended the text.
  if (!manual.read_ahead && manual.regular_size >= 0 &&
      manual.bytes_read >= manual.read_ahead_after)
    start_reading_ahead(manual);
  if (manual.sliced) {
    FilledBlock filled = {manual.storage.get(), 0, false, {}, false, {}};
    const uint64_t at = manual.slice_start + manual.bytes_read;
    if (at < manual.slice_end)
      filled.got = pread_some(
          *manual.ops, manual.fd, filled.data,
          static_cast<size_t>(std::min<uint64_t>(kManualBlockSize, manual.slice_end - at)), at);
    return filled;
  }
  if (manual.read_ahead) {
    FilledBlock filled = take_block(*manual.read_ahead);
    // The reader's thread has nothing left to do: it ends with the scan's last block.
    if (filled.last) stop_read_ahead(*manual.read_ahead);
    return filled;
  }
  FilledBlock filled = {manual.storage.get(), 0, false, {}, false, {}};
  filled.got = read_some(*manual.ops, manual.fd, filled.data, kManualBlockSize);
  return filled;
}

void use_own_marks(ManualStream& manual) {
  const size_t words = mark_words(kManualBlockSize);
  manual.line_feeds = manual.own_marks.get();
  manual.suspects = manual.line_feeds + words;
  manual.strays = manual.suspects + words;
}

// Reads the next block; false once the file has ended. A 0x1A ends the file where it stands.
bool refill(ManualStream& manual) {
  manual.pos = manual.end = manual.clean_end = 0;
  manual.nul_free_from = manual.nul_free_to = 0;
  manual.has_strays = manual.ranked = false;
  if (manual.file_ended) return false;
  FilledBlock filled = read_block(manual);
  if (filled.got <= 0) {
    manual.file_ended = true;
    manual.read_failed = filled.got < 0;
    return false;
  }
  manual.block = filled.data;
  manual.bytes_read += static_cast<size_t>(filled.got);
  if (manual.read_ahead) {
    manual.line_feeds = filled.marks.line_feeds;
    manual.suspects = filled.marks.suspects;
    manual.strays = filled.marks.strays;
  }
  PreparedBlock block = filled.prepared
                            ? filled.prepared_as
                            : prepare_block(manual.block, static_cast<size_t>(filled.got),
                                            {manual.line_feeds, manual.suspects, manual.strays});
  if (block.end_of_text) {
    manual.file_ended = manual.text_ended = true;
    // The reader may be reading what lies past the end.
    if (manual.read_ahead) stop_read_ahead(*manual.read_ahead);
  }
  manual.has_strays = block.has_strays;
  manual.prefetch = filled.prepared;
  size_t size = block.size;
  manual.end = size;
  find_clean_end(manual);
  return size > 0;
}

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

template <size_t (*count)(uint64_t)>
[[gnu::always_inline]] inline bool is_one_line_read(ManualStream& manual, size_t start, size_t lf) {
  if (is_one_line_read(lf - start, manual.block, lf)) return true;
  if (!manual.has_strays) return false;
  rank_block<count>(manual);
  // A word without LF puts lf past the block's end at most in the block's last word.
  const size_t words = mark_words(manual.end), to = std::min(lf, manual.end);
  const size_t strays = rank_at<count>(manual.strays, manual.stray_ranks.get(), words, to) -
                        rank_at<count>(manual.strays, manual.stray_ranks.get(), words, start);
  return is_one_line_read(lf - start - strays, manual.block, lf);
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

}  // namespace

ManualStream::~ManualStream() {
  close_manual(*this);
}

void attach_manual(ManualStream& manual, int fd, const FileOps& ops) {
  manual.ops = &ops;
  manual.fd = fd;
  manual.storage = std::make_unique<char[]>(kManualBlockSize + kMarkPadding);
  manual.block = manual.storage.get();
  manual.own_marks = std::make_unique<uint64_t[]>(3 * mark_words(kManualBlockSize));
  manual.stray_ranks = std::make_unique<uint32_t[]>(mark_words(kManualBlockSize) + 1);
  manual.line_feed_ranks = std::make_unique<uint32_t[]>(mark_words(kManualBlockSize) + 1);
  use_own_marks(manual);
  manual.pos = manual.end = manual.clean_end = 0;
  manual.has_strays = manual.ranked = false;
  manual.nul_free_from = manual.nul_free_to = 0;
  manual.file_ended = false;
  manual.read_failed = false;
  manual.bytes_read = 0;
  manual.regular_size = -1;
  manual.sliced = manual.text_ended = false;
  manual.slice_start = manual.slice_end = 0;
  manual.read_ahead.reset();
}

bool open_manual(ManualStream& manual, const char* path, const FileOps& ops) {
  int fd = ops.open_for_reading(path);
  if (fd == kNoFile) {
    manual.open_error = errno;
    return false;
  }
  attach_manual(manual, fd, ops);
  manual.regular_size = ops.regular_size != nullptr ? ops.regular_size(fd) : -1;
  return true;
}

void attach_slice(ManualStream& slice, const ManualStream& manual, uint64_t start, uint64_t end) {
  attach_manual(slice, manual.fd, *manual.ops);
  slice.regular_size = manual.regular_size;
  slice.read_ahead_after = kNoReadAhead;
  slice.sliced = true;
  slice.slice_start = start;
  slice.slice_end = end;
}

void close_manual(ManualStream& manual) {
  if (manual.read_ahead) stop_read_ahead(*manual.read_ahead);
  if (manual.sliced) manual.fd = kNoFile;
  if (manual.fd == kNoFile) return;
  manual.ops->close(manual.fd);
  manual.fd = kNoFile;
}

int manual_getc_slow(ManualStream& manual) {
  for (;;) {
    if (manual.pos == manual.end && !refill(manual)) return kEndOfFile;
    unsigned char byte = static_cast<unsigned char>(manual.block[manual.pos++]);
    if (byte != kCarriageReturn) return byte;
  }
}

void find_clean_end(ManualStream& manual) {
  manual.clean_end =
      manual.has_strays ? next_mark(manual.strays, manual.pos, manual.end) : manual.end;
}

bool is_candidate_among_returns(const char* block, size_t start, size_t end) {
  // Near the block's end the line may go on in the next block.
  if (end - start < kCandidateWindow) return true;
  uint64_t word = 0;
  for (size_t i = 0; i < kCandidateWindow; ++i)
    word |= uint64_t{static_cast<unsigned char>(block[start + i])} << (8 * i);
  // The high bit of each byte that is a CR.
  const uint64_t x = word ^ (kLowBytes * static_cast<unsigned char>(kCarriageReturn));
  uint64_t returns = ~(((x & ~kHighBits) + ~kHighBits) | x | ~kHighBits);
  // Each CR is taken out in turn, the bytes above it moved down, without a branch. Bytes
  // after an LF may be taken for the line's own: that only ever adds a candidate.
  for (size_t i = 0; i < kCandidateBytes; ++i) {
    const uint64_t below = ((returns & (~returns + 1)) >> 7) - 1;
    word = (word & below) | ((word >> 8) & ~below);
    returns = (returns & below) | ((returns >> 8) & ~below);
  }
  if (returns != 0) return true;  // too many CRs to tell from the window
  return (word & kHeaderMask) == kHeaderWord ||
         ((word >> (8 * kMarkerOffset)) & kMarkerMask) == kMarkerWord;
}

bool is_free_of_nul_slow(ManualStream& manual, const char* data, size_t size) {
  const size_t from = static_cast<size_t>(data - manual.block);
  const size_t stop = std::min(manual.end, std::max(from + size, from + kNulLook));
  const void* nul = std::memchr(data, '\0', stop - from);
  manual.nul_free_from = from;
  manual.nul_free_to =
      nul ? static_cast<size_t>(static_cast<const char*>(nul) - manual.block) : stop;
  return from + size <= manual.nul_free_to;
}

size_t read_line_blockwise(ManualStream& manual, char* out) {
  size_t size = 0;
  while (size < kLineReadBytes) {
    if (manual.pos == manual.end && !refill(manual)) break;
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

namespace {

// The loop of skip_ordinary_lines, compiled once for the baseline and, where the processor
// has them, once more with its bit-counting instructions.
template <size_t (*count)(uint64_t), bool prefetch>
[[gnu::always_inline]] inline size_t skip_short_lines(ManualStream& manual) {
  if (manual.pos >= manual.end) return 0;
  const uint64_t* line_feeds = manual.line_feeds;
  const uint64_t* suspects = manual.suspects;
  const size_t words = mark_words(manual.end);
  size_t pos = manual.pos;  // the start of the first line not passed over
  if (is_candidate_line(manual, pos)) return 0;
  size_t skipped = 0;
  size_t w = pos / kMarkBits;
  // Bits below pos in its word belong to lines already read.
  uint64_t lf = line_feeds[w] & (~uint64_t{0} << (pos % kMarkBits));
  uint64_t carry = 0;
  // A word at a time: every line that starts after one of its LFs must be ordinary, and the
  // line that starts at pos must end soon enough to be a single line read. The lines before
  // a candidate in the word are passed over, and the skip stops at it.
  for (;;) {
    size_t base = w * kMarkBits;
    if constexpr (prefetch) __builtin_prefetch(manual.block + base + kPrefetchAhead);
    uint64_t starts = (lf << 1) | carry;
    bool stop = false;
    for (uint64_t bits = starts & suspects[w]; bits != 0; bits &= bits - 1) {
      if (is_candidate_line(manual.block, base + static_cast<size_t>(std::countr_zero(bits)),
                            manual.end)) {
        lf &= (bits & -bits) - 1;
        stop = true;
        break;
      }
    }
    size_t first = base + static_cast<size_t>(std::countr_zero(lf));
    if (!is_one_line_read<count>(manual, pos, first)) break;
    skipped += count(lf);
    // Without a branch: one word in several holds no LF, too often to predict.
    size_t after_last = base + kMarkBits - static_cast<size_t>(std::countl_zero(lf | 1));
    pos = lf != 0 ? after_last : pos;
    carry = lf >> (kMarkBits - 1);
    if (stop || ++w == words) break;
    lf = line_feeds[w];
  }
  manual.pos = pos;
  return skipped;
}

// Passes over the line reads of 80 bytes, of a line without LF among them, whose start is no
// suspect; stops before one that might end sooner or lie past the block's end. Where the block
// has stray CRs, a read's 80 bytes are counted without them.
template <size_t (*count)(uint64_t)>
[[gnu::always_inline]] inline size_t skip_long_reads(ManualStream& manual) {
  size_t skipped = 0;
  for (;;) {
    const size_t pos = manual.pos;
    if (pos >= manual.end || is_candidate_line(manual, pos)) return skipped;
    size_t after = pos + kLineReadBytes;
    if (!manual.has_strays) {
      // No LF at after either: a CR before it would make the read one byte shorter.
      const size_t limit = pos + kPlainLineSpan;
      if (limit > manual.end || next_mark(manual.line_feeds, pos, limit) != limit) return skipped;
    } else {
      // No CR in [pos, after) but stray ones, since an LF would follow the others; and none
      // at after, where a CR before an LF would pass for a byte.
      rank_block<count>(manual);
      after = past_stray_returns<count>(manual, pos);
      if (after >= manual.end || has_line_feed_between<count>(manual, pos, after + 1))
        return skipped;
    }
    if (manual.prefetch) __builtin_prefetch(manual.block + after + kPrefetchAhead);
    manual.pos = after;
    ++skipped;
  }
}

template <size_t (*count)(uint64_t)>
[[gnu::always_inline]] inline size_t skip_words(ManualStream& manual) {
  if (manual.bytewise) return 0;
  size_t skipped = 0;
  for (;;) {
    skipped += manual.prefetch ? skip_short_lines<count, true>(manual)
                               : skip_short_lines<count, false>(manual);
    size_t long_reads = skip_long_reads<count>(manual);
    if (long_reads == 0) return skipped;
    skipped += long_reads;
  }
}

#if MKZOTIDX_X86_KERNELS
// Inlined only where the kernel has the instruction: the builtin is expanded for it there.
[[gnu::always_inline]] inline size_t count_bits_popcnt(uint64_t bits) {
  return static_cast<size_t>(__builtin_popcountll(bits));
}
#endif

}  // namespace

size_t skip_ordinary_lines_portable(ManualStream& manual) {
  return skip_words<count_bits>(manual);
}

#if MKZOTIDX_X86_KERNELS
[[gnu::target("popcnt,bmi")]] size_t skip_ordinary_lines_bmi(ManualStream& manual) {
  return skip_words<count_bits_popcnt>(manual);
}
#endif

size_t skip_ordinary_lines_chosen(ManualStream& manual) {
#if MKZOTIDX_X86_KERNELS
  static const bool bmi = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
  if (bmi) return skip_ordinary_lines_bmi(manual);
#endif
  return skip_words<count_bits>(manual);
}
