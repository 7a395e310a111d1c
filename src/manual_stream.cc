#include "manual_stream.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr char kLineFeed = '\n';
constexpr char kEndOfText = '\x1A';

// Marks the first size bytes of the block; true when some CR is not part of a CR LF or some
// byte is 0x1A. An LF put past the end keeps a CR whose LF is in the next block from counting:
// that line straddles the blocks and is read byte by byte anyway. Its own mark is taken back.
bool mark(ManualStream& manual, size_t size) {
  std::memset(manual.block.get() + size, 0, kMarkPadding);
  manual.block[size] = kLineFeed;
  bool odd = mark_block(manual.block.get(), size, {manual.line_feeds.get(), manual.suspects.get()});
  manual.block[size] = '\0';
  if (size % kMarkBits != 0)
    manual.line_feeds[size / kMarkBits] &= ~(uint64_t{1} << (size % kMarkBits));
  return odd;
}

// Reads the next block; false once the file has ended. A 0x1A ends the file where it stands.
bool refill(ManualStream& manual) {
  manual.pos = manual.end = 0;
  if (manual.file_ended) return false;
  long got;
  do {
    got = manual.ops->read(manual.fd, manual.block.get(), kManualBlockSize);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    manual.file_ended = true;
    manual.read_failed = got < 0;
    return false;
  }
  size_t size = static_cast<size_t>(got);
  bool odd = mark(manual, size);
  if (odd) {
    if (const void* eot = std::memchr(manual.block.get(), kEndOfText, size)) {
      size = static_cast<size_t>(static_cast<const char*>(eot) - manual.block.get());
      manual.file_ended = true;
      odd = mark(manual, size);
    }
  }
  manual.stray_returns = odd;
  manual.end = size;
  return size > 0;
}

// Whether the line from start to the LF at (or, with no LF in the word, beyond) lf holds at
// most kPlainLineBytes bytes once a CR that ends it is dropped. In a block without stray CRs a
// CR just before lf is followed by an LF there.
bool is_one_line_read(const char* block, size_t start, size_t lf) {
  size_t size = lf - start;
  return size <= kPlainLineBytes ||
         (size == kPlainLineBytes + 1 && block[lf - 1] == kCarriageReturn);
}

// Without a population count instruction in the baseline, std::popcount is a library call.
size_t count_bits(uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555ull;
  bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<size_t>((bits * 0x0101010101010101ull) >> 56);
}

}  // namespace

ManualStream::~ManualStream() {
  close_manual(*this);
}

void attach_manual(ManualStream& manual, int fd, const FileOps& ops) {
  manual.ops = &ops;
  manual.fd = fd;
  manual.block = std::make_unique<char[]>(kManualBlockSize + kMarkPadding);
  manual.line_feeds = std::make_unique<uint64_t[]>(mark_words(kManualBlockSize));
  manual.suspects = std::make_unique<uint64_t[]>(mark_words(kManualBlockSize));
  manual.pos = manual.end = 0;
  manual.stray_returns = false;
  manual.file_ended = false;
  manual.read_failed = false;
}

bool open_manual(ManualStream& manual, const char* path, const FileOps& ops) {
  int fd = open_for_reading(path);
  if (fd == kNoFile) return false;
  attach_manual(manual, fd, ops);
  return true;
}

void close_manual(ManualStream& manual) {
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

namespace {

// The loop of skip_ordinary_lines, compiled once for the baseline and, where the processor
// has them, once more with its bit-counting instructions.
template <size_t (*count)(uint64_t)>
[[gnu::always_inline]] inline size_t skip_words(ManualStream& manual) {
  if (manual.stray_returns || manual.pos >= manual.end) return 0;
  const uint64_t* line_feeds = manual.line_feeds.get();
  const uint64_t* suspects = manual.suspects.get();
  const size_t words = mark_words(manual.end);
  size_t pos = manual.pos;  // the start of the first line not passed over
  if (mark_at(suspects, pos)) return 0;
  size_t skipped = 0;
  size_t w = pos / kMarkBits;
  // Bits below pos in its word belong to lines already read.
  uint64_t lf = line_feeds[w] & (~uint64_t{0} << (pos % kMarkBits));
  uint64_t carry = 0;
  // A word at a time: every line that starts after one of its LFs must be ordinary, and the
  // line that starts at pos must end soon enough to be a single line read.
  for (;;) {
    size_t base = w * kMarkBits;
    uint64_t starts = (lf << 1) | carry;
    size_t first = base + static_cast<size_t>(std::countr_zero(lf));
    if ((starts & suspects[w]) != 0 || !is_one_line_read(manual.block.get(), pos, first)) break;
    skipped += count(lf);
    // Without a branch: one word in several holds no LF, too often to predict.
    size_t after_last = base + kMarkBits - static_cast<size_t>(std::countl_zero(lf | 1));
    pos = lf != 0 ? after_last : pos;
    carry = lf >> (kMarkBits - 1);
    if (++w == words) break;
    lf = line_feeds[w];
  }
  manual.pos = pos;
  return skipped;
}

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("popcnt")]] size_t count_bits_popcnt(uint64_t bits) {
  return static_cast<size_t>(__builtin_popcountll(bits));
}

[[gnu::target("popcnt,bmi")]] size_t skip_words_bmi(ManualStream& manual) {
  return skip_words<count_bits_popcnt>(manual);
}
#endif

}  // namespace

size_t skip_ordinary_lines(ManualStream& manual) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool bmi = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
  if (bmi) return skip_words_bmi(manual);
#endif
  return skip_words<count_bits>(manual);
}
