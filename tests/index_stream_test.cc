/*
 * Drives the index stream into a fake file and checks what can be seen from outside: the bytes
 * that arrived and the result of the close. Every test resets the fake file before attaching,
 * writing and closing, because the fake's output and failure settings are shared. A refused write
 * is looked for in the result of close_index, not at index_write.
 */
#include "index_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_file.h"

namespace {

TEST(IndexStream, WritesLfAsCrLfAndNothingElseChanges) {
  reset_fake_file();
  IndexStream index;
  attach_index(index, kFakeFd, kFakeFileOps);
  // The length is passed because the text holds a NUL. Its 8 bytes become 11: each of the three
  // LFs gains a CR, while the lone CR stays as it is.
  std::string text = std::string("a\nb\r\x1A\0\n\n", 8);
  index_write(index, text.data(), text.size());
  EXPECT_EQ(fake_file().output, "") << "nothing is written before the buffer fills";
  EXPECT_TRUE(close_index(index));
  EXPECT_EQ(fake_file().output, std::string("a\r\nb\r\x1A\0\r\n\r\n", 11));
}

TEST(IndexStream, LinesLongerThanTheBufferArriveWhole) {
  reset_fake_file();
  IndexStream index;
  attach_index(index, kFakeFd, kFakeFileOps);
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    std::string line = std::to_string(i) + std::string(40, 'x') + "\n";
    index_write(index, line.data(), line.size());
    expected += line.substr(0, line.size() - 1) + "\r\n";
  }
  EXPECT_TRUE(close_index(index));
  EXPECT_EQ(fake_file().output, expected);
}

TEST(IndexStream, AnyFailureMakesTheCloseFail) {
  const struct {
    const char* what;
    size_t fail_write_after;
    bool fail_close;
    size_t lines;
    bool closed;
  } cases[] = {
      {"all fine", kNever, false, 3000, true},
      {"a full buffer is refused", kIndexBufferSize / 2, false, 3000, false},
      {"the last bytes are refused", 1, false, 1, false},
      {"the close is refused", kNever, true, 1, false},
  };
  for (const auto& c : cases) {
    FakeFile& fake = reset_fake_file();
    fake.fail_write_after = c.fail_write_after;
    fake.fail_close = c.fail_close;
    IndexStream index;
    attach_index(index, kFakeFd, kFakeFileOps);
    for (size_t i = 0; i < c.lines; ++i) index_write(index, "00001 00002 name summary\n", 25);
    EXPECT_EQ(close_index(index), c.closed) << c.what;
  }
}

// A file written in place must hold a beginning of the index: once a buffer is refused, a
// later one that would fit is not written after the hole.
TEST(IndexStream, NothingIsWrittenAfterTheFirstFailure) {
  FakeFile& fake = reset_fake_file();
  fake.fail_write_after = kIndexBufferSize + kIndexBufferSize / 2;
  IndexStream index;
  attach_index(index, kFakeFd, kFakeFileOps);
  const std::string line = "00001 00002 name summary\n";
  // A line takes 26 bytes once its LF is CR LF, hence the + 1. About two and an eighth buffers
  // meet a limit of one and a half: the first fits, the second does not, and the last eighth would
  // fit again.
  const size_t lines = (2 * kIndexBufferSize + kIndexBufferSize / 8) / (line.size() + 1);
  std::string expected;
  for (size_t i = 0; i < lines; ++i) {
    index_write(index, line.data(), line.size());
    expected += "00001 00002 name summary\r\n";
  }
  EXPECT_FALSE(close_index(index));
  EXPECT_EQ(fake.output, expected.substr(0, kIndexBufferSize));
}

}  // namespace
