/*
 * Holds the marking kernels, the suspects of stray lines, the bit count and the mark search to
 * results worked out by hand, and each faster kernel to the portable one on random bytes. Two
 * helpers, mark_with and returns_with, own the buffers for one kernel call and hand back the marks
 * with the found flags, so that two kernels can be compared on the same data. The random
 * generators have fixed seeds, so a failing round comes back on the next run. Kernels that the
 * processor may lack join the lists only after a check at run time.
 */
#include "stream_marks.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "stream.h"

namespace {

struct Marked {
  std::vector<uint64_t> line_feeds, suspects, strays;
  MarkFinds found;
};

using MarkFunction = MarkFinds (*)(const char*, size_t, const BlockMarks&);

Marked mark_with(MarkFunction mark, const std::string& data) {
  // The kernel is told data.size(), but the buffer runs on for kMarkPadding zero bytes, so that it
  // may look past the end. A CR as the last byte is then followed by a zero, not an LF, and counts
  // as stray.
  std::string padded = data + std::string(kMarkPadding, '\0');
  size_t words = mark_words(data.size());
  // Each kind of mark gets its own zeroed words, one bit for each byte of data.
  Marked m{std::vector<uint64_t>(words), std::vector<uint64_t>(words), std::vector<uint64_t>(words),
           0};
  m.found = mark(padded.data(), data.size(),
                 BlockMarks{m.line_feeds.data(), m.suspects.data(), m.strays.data()});
  return m;
}

struct Kernel {
  const char* name;
  MarkFunction mark;
};

// Every kernel this processor can run, not only the one mark_block picks.
std::vector<Kernel> runnable_kernels() {
  std::vector<Kernel> kernels = {{"chosen", mark_block}};
#if MKZOTIDX_X86_KERNELS
  // Needs no check of the processor as avx2 does: SSE2 belongs to every x86-64 processor.
  kernels.push_back({"sse2", mark_block_sse2});
  if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", mark_block_avx2});
#endif
  return kernels;
}

TEST(MarkBlock, EveryKernelAgreesWithThePortableOne) {
  const char alphabet[] = {'\n', '\r', 'Z', 'O', 'T', '\x96', '\xBC', '\x1A', ' ', 'a', '\0'};
  for (const Kernel& kernel : runnable_kernels()) {
    SCOPED_TRACE(kernel.name);
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
      // Lengths from 0 to 699 take in the empty block and ends in the middle of a word.
      std::string data(random() % 700, 'x');
      for (char& byte : data)
        if (random() % 3 == 0) byte = alphabet[random() % sizeof alphabet];
      Marked fast = mark_with(kernel.mark, data);
      Marked portable = mark_with(mark_block_portable, data);
      ASSERT_EQ(fast.line_feeds, portable.line_feeds);
      ASSERT_EQ(fast.suspects, portable.suspects);
      ASSERT_EQ(fast.strays, portable.strays);
      ASSERT_EQ(fast.found, portable.found);
    }
  }
}

TEST(MarkBlock, MarksAndOddBytes) {
  std::vector<Kernel> kernels = runnable_kernels();
  kernels.push_back({"portable", mark_block_portable});
  for (const Kernel& kernel : kernels) {
    SCOPED_TRACE(kernel.name);
    Marked m = mark_with(kernel.mark, "ab\nZxy\x96\xBC\x96\r\n\rq");
    // The LFs are at 2 and 10, counted from the first byte as bit 0.
    EXPECT_EQ(m.line_feeds[0], (1u << 2) | (1u << 10));
    // Z at 3; the marker bytes at 6 mark 4, two bytes before them; a 0x96 without its
    // second byte (at 8) marks nothing.
    EXPECT_EQ(m.suspects[0], (1u << 3) | (1u << 4));
    // The CR at 9 has its LF at 10 and is no stray; the one at 11 is followed by q.
    EXPECT_EQ(m.strays[0], 1u << 11);
    EXPECT_EQ(m.found, kFoundStrays);
    const MarkFinds both = kFoundStrays | kFoundEndOfText;
    const struct {
      std::string data;
      MarkFinds found;
    } cases[] = {
        {"a\r\nb\r\n", 0},
        {"a\rb\n", kFoundStrays},
        {"a\r\r\n", kFoundStrays},
        {"ab\x1A", kFoundEndOfText},
        {"ab\r", kFoundStrays},
        {"a\rb\x1A", both},
        // The byte after a chunk's last is the next chunk's first.
        {std::string(63, 'a') + "\r\n", 0},
        {std::string(63, 'a') + "\rx\n", kFoundStrays},
        {std::string(100, 'a') + "\x1A", kFoundEndOfText},
        {"ab\n", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(mark_with(kernel.mark, c.data).found, c.found) << c.data;
  }
}

using ReturnsFunction = MarkFinds (*)(const char*, size_t, uint64_t*);

struct ReturnsKernel {
  const char* name;
  ReturnsFunction mark;
};

// The CRs marked and what was found, from data alone: a byte past size, which no kernel may
// read, is one that would be found.
std::pair<std::vector<uint64_t>, MarkFinds> returns_with(ReturnsFunction mark,
                                                         const std::string& data, size_t size) {
  // One word more than the marks need stands as a guard behind them. All words start as 0x5A5A,
  // not zero, so a kernel must write each of its words whole: one that only set bits in them would
  // leave the filling in the result.
  std::vector<uint64_t> returns(mark_words(size) + 1, 0x5A5A);
  const MarkFinds found = mark(data.data(), size, returns.data());
  EXPECT_EQ(returns.back(), 0x5A5Au) << "a word past the last";
  returns.pop_back();
  return {returns, found};
}

TEST(MarkReturns, TheCrsAndAnLfOrA0x1AOfTheBytesAlone) {
  std::vector<ReturnsKernel> kernels = {{"chosen", mark_returns},
                                        {"portable", mark_returns_portable}};
#if MKZOTIDX_X86_KERNELS
  kernels.push_back({"sse2", mark_returns_sse2});
  if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", mark_returns_avx2});
#endif
  // CRs at 64, 135 and 136: bit 0 of the second word, then bits 7 and 8 of the third (135 - 128 =
  // 7), which is 3 << 7.
  const std::string long_text = std::string(64, 'a') + "\r" + std::string(70, 'b') + "\r\r";
  const struct {
    std::string data;
    size_t size;
    std::vector<uint64_t> returns;
    MarkFinds found;
  } cases[] = {
      {"", 0, {}, 0},
      {"a\rb\r", 4, {0b1010}, 0},
      {"a\rb\n", 4, {0b10}, kFoundLineFeed},
      {"a\x1A\r", 3, {0b100}, kFoundEndOfText},
      {"a\x1A\n", 3, {0}, kFoundEndOfText | kFoundLineFeed},
      // Past the size nothing counts: a CR, an LF or a 0x1A there is no text's.
      {"ab\r\n\x1A", 2, {0}, 0},
      {long_text, long_text.size(), {0, 1, uint64_t{3} << 7}, 0},
      {long_text + "\n", long_text.size(), {0, 1, uint64_t{3} << 7}, 0},
      {std::string(128, 'x') + "\n", 128, {0, 0}, 0},
      {std::string(127, 'x') + "\n", 128, {0, 0}, kFoundLineFeed},
  };
  for (const ReturnsKernel& kernel : kernels) {
    SCOPED_TRACE(kernel.name);
    for (const auto& c : cases) {
      auto [returns, found] = returns_with(kernel.mark, c.data, c.size);
      EXPECT_EQ(returns, c.returns) << c.size;
      EXPECT_EQ(found, c.found) << c.size;
    }
    std::mt19937 random(11);
    // CR stands twice, so that it is drawn twice as often as each other byte.
    const char alphabet[] = {'\r', '\r', '\n', '\x1A', 'a', '\0'};
    for (int round = 0; round < 300; ++round) {
      std::string data(random() % 700, 'x');
      // Odd rounds replace about one byte in three, even ones about one in 200, so that both
      // crowded words and long runs with nothing to find are met.
      for (char& byte : data)
        if (random() % (round % 2 ? 3 : 200) == 0) byte = alphabet[random() % sizeof alphabet];
      // The size falls anywhere from none to all of the data, so bytes that would count often lie
      // just past it.
      const size_t size = data.empty() ? 0 : random() % (data.size() + 1);
      ASSERT_EQ(returns_with(kernel.mark, data, size),
                returns_with(mark_returns_portable, data, size))
          << size;
    }
  }
}

TEST(SuspectStrayLines, MarksTheFourStartsBeforeEachStrayCr) {
  // Stray CRs at 1, 64 and 131: starts 0-1, 61-64 (across a word) and 128-131.
  std::vector<uint64_t> strays = {1u << 1, 1, 1u << 3};
  std::vector<uint64_t> suspects = {0, 0, 0};
  // The count expected back is that of the stray CRs, three, not that of the ten starts they mark.
  EXPECT_EQ(suspect_stray_lines(3 * kMarkBits, strays.data(), suspects.data()), 3u);
  // Bits 0 and 1 come from the CR at 1, whose four starts are cut off at the block's beginning;
  // bits 61 to 63 come from the CR at 64, in the next word.
  EXPECT_EQ(suspects[0], 0b11u | (uint64_t{7} << 61));
  EXPECT_EQ(suspects[1], 1u);
  EXPECT_EQ(suspects[2], 0b1111u);
}

TEST(SuspectStrayLines, EveryKernelAgreesWithThePortableOne) {
  using SuspectFunction = size_t (*)(size_t, const uint64_t*, uint64_t*);
  std::vector<std::pair<const char*, SuspectFunction>> kernels = {{"chosen", suspect_stray_lines}};
#if MKZOTIDX_X86_KERNELS
  if (__builtin_cpu_supports("popcnt")) kernels.push_back({"popcnt", suspect_stray_lines_popcnt});
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
    kernels.push_back({"avx2", suspect_stray_lines_avx2});
#endif
  for (const auto& [name, suspect] : kernels) {
    SCOPED_TRACE(name);
    std::mt19937_64 random(11);
    for (int round = 0; round < 400; ++round) {
      // Blocks of a few words, some not whole, with stray CRs thick, sparse or at a word's
      // first and last byte, and runs of words without any.
      const size_t size = 1 + random() % (13 * kMarkBits);
      const size_t words = mark_words(size);
      std::vector<uint64_t> strays(words), suspects(words), expected(words);
      for (size_t w = 0; w < words; ++w) {
        const uint64_t kind = random() % 4;
        // Kind 0 has no strays, kind 1 about a quarter of all bits, kind 2 only the first or last
        // bit, each there half the time, and kind 3 a single bit anywhere.
        strays[w] = kind == 0   ? 0
                    : kind == 1 ? random() & random()
                    : kind == 2 ? (uint64_t{1} | uint64_t{1} << 63) & random()
                                : uint64_t{1} << (random() % kMarkBits);
        // Both sides start from the same earlier marks, about one bit in eight, so the comparison
        // also covers what becomes of marks already set.
        suspects[w] = expected[w] = random() & random() & random();
      }
      // No stray may lie past the block's end: a size of 70 leaves 6 bits in the last word, kept
      // by the mask 0x3F. A whole last word is passed over, since its mask would come out as 0 and
      // clear it.
      if (size % kMarkBits != 0) strays.back() &= (uint64_t{1} << (size % kMarkBits)) - 1;
      const size_t want = suspect_stray_lines_portable(size, strays.data(), expected.data());
      ASSERT_EQ(suspect(size, strays.data(), suspects.data()), want) << "size " << size;
      ASSERT_EQ(suspects, expected) << "size " << size;
    }
  }
}

TEST(CountBits, AgreesWithStdPopcount) {
  std::mt19937_64 random(5);
  std::vector<uint64_t> words = {0, ~uint64_t{0}, 1, uint64_t{1} << 63, 0x5555555555555555ull};
  for (int i = 0; i < 1000; ++i) words.push_back(random() & random());
  for (uint64_t word : words)
    EXPECT_EQ(count_bits(word), static_cast<size_t>(std::popcount(word))) << word;
}

TEST(NextMark, FindsTheFirstMarkBeforeTheLimit) {
  // The only mark is bit 5 of the second word, position 64 + 5 = 69.
  std::vector<uint64_t> marks = {0, uint64_t{1} << 5, 0};
  EXPECT_EQ(next_mark(marks.data(), 0, 192), 69u);
  // The search takes in the position it starts from, so a caller must step past a mark to find the
  // next.
  EXPECT_EQ(next_mark(marks.data(), 69, 192), 69u);
  EXPECT_EQ(next_mark(marks.data(), 70, 192), 192u);
  // With no mark before the limit the limit itself comes back, even when a later mark shares the
  // limit's reach of words or the range is empty.
  EXPECT_EQ(next_mark(marks.data(), 0, 60), 60u);
  EXPECT_EQ(next_mark(marks.data(), 0, 69), 69u);
  EXPECT_EQ(next_mark(marks.data(), 100, 100), 100u);
}

}  // namespace
