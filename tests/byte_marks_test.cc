/*
 * Checks the block marking kernels in two ways: against each other on random bytes, and against
 * bit masks and odd flags worked out by hand. Both kernels run through one helper that gives each
 * run its own mark words, so that results compare as whole vectors. The search for the next mark
 * is tested apart, on words set by hand.
 */
#include "byte_marks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Marked {
  std::vector<uint64_t> line_feeds, suspects;
  bool odd;
};

template <typename Mark>
Marked mark_with(Mark mark, const std::string& data) {
  // The padding lies past the size passed to the kernel, so it is room to read, not data to mark.
  std::string padded = data + std::string(kMarkPadding, '\0');
  Marked m{std::vector<uint64_t>(mark_words(data.size())),
           std::vector<uint64_t>(mark_words(data.size())), false};
  m.odd = mark(padded.data(), data.size(), BlockMarks{m.line_feeds.data(), m.suspects.data()});
  return m;
}

TEST(MarkBlock, VectorAndPortableAgree) {
  // A plain array, not a string literal: sizeof counts the eleven bytes listed, the NUL being one
  // of them.
  const char alphabet[] = {'\n', '\r', 'Z', 'O', 'T', '\x96', '\xBC', '\x1A', ' ', 'a', '\0'};
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    // Lengths run from 0 to 699, so empty data and a partly filled last word can come up.
    std::string data(random() % 700, 'x');
    for (char& byte : data)
      if (random() % 3 == 0) byte = alphabet[random() % sizeof alphabet];
    Marked fast = mark_with(mark_block, data);
    Marked portable = mark_with(mark_block_portable, data);
    ASSERT_EQ(fast.line_feeds, portable.line_feeds);
    ASSERT_EQ(fast.suspects, portable.suspects);
    ASSERT_EQ(fast.odd, portable.odd);
  }
}

TEST(MarkBlock, MarksAndOddBytes) {
  Marked m = mark_with(mark_block, "ab\nZxy\x96\r\n");
  EXPECT_EQ(m.line_feeds[0], (1u << 2) | (1u << 8));
  // Z at 3; the 0x96 at 6 marks 4, two bytes before it.
  EXPECT_EQ(m.suspects[0], (1u << 3) | (1u << 4));
  EXPECT_FALSE(m.odd);
  // A CR is odd unless an LF follows at once, so one that ends the data is odd too. In the last
  // case the CR is byte 63 and its LF byte 64, in the next word.
  const struct {
    std::string data;
    bool odd;
  } cases[] = {
      {"a\r\nb\r\n", false}, {"a\rb\n", true}, {"a\r\r\n", true},
      {"ab\x1A", true},      {"ab\r", true},   {std::string(63, 'a') + "\r\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mark_with(mark_block, c.data).odd, c.odd);
}

TEST(NextMark, FindsTheFirstMarkBeforeTheLimit) {
  // Bit 5 of the second word is place 64 + 5 = 69. The start is included in the search, and the
  // limit is what comes back when no mark lies before it.
  std::vector<uint64_t> marks = {0, uint64_t{1} << 5, 0};
  EXPECT_EQ(next_mark(marks.data(), 0, 192), 69u);
  EXPECT_EQ(next_mark(marks.data(), 69, 192), 69u);
  EXPECT_EQ(next_mark(marks.data(), 70, 192), 192u);
  EXPECT_EQ(next_mark(marks.data(), 0, 60), 60u);
  EXPECT_EQ(next_mark(marks.data(), 0, 69), 69u);
  EXPECT_EQ(next_mark(marks.data(), 100, 100), 100u);
}

}  // namespace
