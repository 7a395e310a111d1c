/*
 * Checks that a manual can be read whole into memory and then served back through the same kind of
 * file operations as a real file. The first test runs hold_manual over a scripted fake file, which
 * is reset for each case so that no state carries over. The second opens strings as held files and
 * follows their read positions, closing and reuse until no descriptor is left.
 */
#include "stream_held.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_file.h"
#include "os_read_some.h"

namespace {

TEST(HoldManual, ToTheEndOrToTheFirstBytePastTheFirst0x1A) {
  const std::string big(3 * kHeldReadSize + 5, 'b');
  const std::string end = "\x1A";  // apart, so that no hex escape runs into the next letter
  // With "ab", 0x1A, "cd" and reads of 3, the first read ends on the 0x1A, so a second is needed
  // and brings "cd". With reads of 4, the "c" is already in, so a failure set at byte 4 is never
  // met.
  const struct {
    const char* what;
    std::string input;
    size_t read_chunk;
    size_t fail_read_at;
    bool read;
    std::string held;  // what the reads gave, whole
  } cases[] = {
      {"empty", "", kNever, kNever, true, ""},
      {"several reads to the end", big, kNever, kNever, true, big},
      {"a 0x1A, then more", "ab" + end + "cd" + big, kNever, kNever, true,
       ("ab" + end + "cd" + big).substr(0, kHeldReadSize)},
      {"a read after the 0x1A for the byte past it", "ab" + end + "cd", 3, kNever, true,
       "ab" + end + "cd"},
      {"a 0x1A last", "ab" + end, 1, kNever, true, "ab" + end},
      {"a second 0x1A changes nothing", end + end + "x", 1, kNever, true, end + end},
      {"a read that fails", big, kNever, kHeldReadSize + 2, false, ""},
      {"a read that fails for the byte past the 0x1A", "ab" + end + "cd", 3, 3, false, ""},
      {"no read once that byte is in", "ab" + end + "cd", 4, 4, true, "ab" + end + "c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFile& fake = reset_fake_file();
    fake.input = c.input;
    fake.read_chunk = c.read_chunk;
    fake.fail_read_at = c.fail_read_at;
    fake.interrupt_reads = true;
    // Old text in the string shows up in the comparison if the result is appended to it rather
    // than replacing it.
    std::string held = "left over";
    EXPECT_EQ(hold_manual(kFakeFileOps, kFakeFd, held), c.read);
    // After a failed read the content of held is left unchecked.
    if (c.read) {
      EXPECT_EQ(held, c.held);
    }
  }
}

// Each descriptor reads the bytes from their first, in reads of any size, apart from the
// others; a closed one reads nothing, and its number serves again.
TEST(HeldFiles, ReadLikeFilesOfTheirOwn) {
  const std::string one = "first bytes", two = "second";
  int a = open_held(one), b = open_held(two);
  ASSERT_NE(a, kNoFile);
  ASSERT_NE(b, kNoFile);
  EXPECT_NE(a, b);
  char buffer[8];
  EXPECT_EQ(read_some(kHeldFileOps, a, buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "first");
  EXPECT_EQ(read_some(kHeldFileOps, b, buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer, 6), "second");
  EXPECT_EQ(read_some(kHeldFileOps, b, buffer, sizeof buffer), 0);
  // Reading b to its end has not moved a: 5 of its 11 bytes are gone, so 6 come back.
  EXPECT_EQ(read_some(kHeldFileOps, a, buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer, 6), " bytes");
  EXPECT_EQ(kHeldFileOps.close(a), 0);
  // A closed descriptor gives -1, distinct from the 0 at the end of an open one.
  EXPECT_EQ(read_some(kHeldFileOps, a, buffer, sizeof buffer), -1);
  EXPECT_EQ(kHeldFileOps.close(a), -1);
  EXPECT_EQ(kHeldFileOps.write(b, "x", 1), -1);
  // b is still open and counts towards the limit, so the total comes out right only if a's place
  // is free again.
  std::vector<int> open = {b};
  for (int fd; (fd = open_held(one)) != kNoFile;) open.push_back(fd);
  EXPECT_EQ(open.size(), kMaxHeldFiles);
  for (int fd : open) EXPECT_EQ(kHeldFileOps.close(fd), 0);
  int again = open_held(two);
  EXPECT_EQ(read_some(kHeldFileOps, again, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "sec");
  EXPECT_EQ(kHeldFileOps.close(again), 0);
}

}  // namespace
