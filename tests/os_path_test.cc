/*
 * Checks that a directory and a file name are joined by one added separator, whatever the
 * directory ends in.
 */
#include "os_path.h"

#include <gtest/gtest.h>

#include <string>

#include "os_file.h"

namespace {

TEST(JoinPath, NothingIsNormalised) {
  const std::string sep(1, kPathSeparator);
  EXPECT_EQ(join_path("dir", "ZOTK41.MAN"), "dir" + sep + "ZOTK41.MAN");
  EXPECT_EQ(join_path("", "ZOTK41.MAN"), sep + "ZOTK41.MAN");
  EXPECT_EQ(join_path("dir" + sep, "X"), "dir" + sep + sep + "X");
  // Long enough to overflow a 260-byte path buffer.
  std::string long_dir(300, 'd');
  EXPECT_EQ(join_path(long_dir, "ZOTKMAN.IDX").size(), 300u + 1 + 11);
}

}  // namespace
