#include "stream_prepare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "stream.h"
#include "stream_marks.h"

namespace {

// What a block becomes once its stray CRs are dropped: every CR that no LF follows, the byte
// past the block counting as an LF, since that line is read a block at a time anyway.
std::string without_stray_returns(const std::string& data) {
  std::string out;
  for (size_t i = 0; i < data.size(); ++i)
    if (data[i] != '\r' || i + 1 == data.size() || data[i + 1] == '\n') out += data[i];
  return out;
}

TEST(PrepareBlock, DropsTheStrayCrsOfABlockThickWithThem) {
  // Runs of every length between CRs, CRs in a row and at both ends of a word, and blocks that
  // end in every part of a word: the moves over them copy whole words past each run's end.
  std::mt19937 random(5);
  const char bytes[] = {'\r', '\r', '\n', 'a', 'b'};
  for (int round = 0; round < 400; ++round) {
    const size_t size = 1 + random() % (round < 200 ? 300 : kManualBlockSize);
    std::string data(size, 'x');
    for (char& c : data) c = random() % 2 == 0 ? bytes[random() % std::size(bytes)] : 'y';
    std::vector<char> block(kManualBlockSize + kMarkPadding, '\x55');
    std::copy(data.begin(), data.end(), block.begin());
    std::vector<uint64_t> marks(3 * mark_words(kManualBlockSize));
    const size_t words = mark_words(kManualBlockSize);
    const PreparedBlock prepared = prepare_block(
        block.data(), size, {marks.data(), marks.data() + words, marks.data() + 2 * words});
    // A block with few stray CRs keeps them, for the line reads to count out.
    const std::string expected = prepared.has_strays ? data : without_stray_returns(data);
    ASSERT_EQ(std::string(block.data(), prepared.size), expected) << round;
  }
}

}  // namespace
