// The file of accepted findings: its entries as written and read back, how they match, and a
// write that fails leaving the old file as it was.
#include "check_baseline.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "os_file.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// A control byte and the escape itself are written %HH; a Shift-JIS character whose second
// byte is a backslash (ソ, 0x83 0x5C) keeps its bytes.
TEST(BaselineEntry, KindPageAndTextWithControlBytesEscaped) {
  // Tabs part the three fields, so a tab inside a field has to become %09, and a percent sign %25
  // for the escape to be read back. The CR LF that ends the third page is dropped, not escaped.
  // Empty fields still keep their two tabs.
  const struct {
    FindingKind kind;
    std::string page, text, entry;
  } cases[] = {
      {FindingKind::kSummaryCut, "ZOT_OPEN(3)   ZOTK 4.1", "zot_open",
       "summary-cut\tZOT_OPEN(3)   ZOTK 4.1\tzot_open"},
      {FindingKind::kHeadwordCut, "ZOT\t100%", "alpha\tbeta\x7F",
       "headword-cut\tZOT%09100%25\talpha%09beta%7F"},
      {FindingKind::kDashForHyphen, "ZOT_\x83\x5C(1)\r\n", "\x81\x5C",
       "dash-for-hyphen\tZOT_\x83\x5C(1)\t\x81\x5C"},
      {FindingKind::kMissedMarker, "", "", "marker-in-block\t\t"},
  };
  for (const auto& c : cases) {
    std::string entry = baseline_entry(c.kind, c.page, c.text);
    EXPECT_EQ(entry, c.entry);
    // The kind's name is the entry's text up to its first tab.
    EXPECT_EQ(entry_kind_name(entry), c.entry.substr(0, c.entry.find('\t')));
  }
}

// GoogleTest makes a new fixture object for each test, so each one has its own scratch directory
// object.
class BaselineFile : public ::testing::Test {
 protected:
  ScratchDirectory scratch_{"baseline"};
  std::string path() const { return (scratch_.path() / "accepted").string(); }
  // Lists whatever the directory holds, so a temporary file left behind shows up beside the
  // expected name. The order of a directory's entries is unspecified: comparing the result with a
  // list is sound for a single name.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch_.path()))
      found.push_back(entry.path().filename().string());
    return found;
  }
};

TEST_F(BaselineFile, WrittenSortedUnderItsFormatLineAndReadBack) {
  // Given out of order and with one entry twice: the write has to sort them and keep both copies.
  const std::vector<std::string> entries = {"summary-cut\tZOT_B\tb", "headword-cut\tZOT_A\ta",
                                            "summary-cut\tZOT_B\tb"};
  ASSERT_TRUE(write_baseline(kSystemFileOps, path(), entries));
  const std::string text = read_file(path());
  // Compares what follows the first line end, which leaves the format line to the next check.
  EXPECT_EQ(text.substr(text.find('\n') + 1),
            "headword-cut\tZOT_A\ta\nsummary-cut\tZOT_B\tb\nsummary-cut\tZOT_B\tb\n");
  // Searching backwards from place 0 can match at the start alone, so this is a test for a prefix.
  EXPECT_EQ(text.rfind("# mkzotidx --check baseline 1", 0), 0u) << text;
  EXPECT_EQ(names(), std::vector<std::string>{"accepted"}) << "no file beside it";
  EXPECT_EQ(fs::status(path()).permissions() & fs::perms::owner_read, fs::perms::owner_read);

  // Equal entries stand for as many findings.
  Baseline baseline;
  size_t bad_line = 0;
  ASSERT_EQ(read_baseline(kSystemFileOps, path(), baseline, bad_line), BaselineRead::kRead);
  EXPECT_TRUE(accept_entry(baseline, "summary-cut\tZOT_B\tb"));
  EXPECT_TRUE(accept_entry(baseline, "summary-cut\tZOT_B\tb"));
  // The two equal entries were used up by the two calls above, so a third finding of the same text
  // is not accepted.
  EXPECT_FALSE(accept_entry(baseline, "summary-cut\tZOT_B\tb"));
  // The kind and text are those of one entry and the page that of the other: an entry has to match
  // as a whole.
  EXPECT_FALSE(accept_entry(baseline, "headword-cut\tZOT_B\ta"));
  // Sorting put the headword-cut entry first, and no call asked for it, so it is still unmatched.
  // A refused call marks nothing.
  EXPECT_FALSE(baseline.entries[0].matched);
  EXPECT_EQ(baseline.entries[0].line, 2u) << "under the format line";
}

// Comments, empty lines and CR LF ends are not entries; a line that is none stops the read.
TEST_F(BaselineFile, ReadAsAKeeperMayHaveEditedIt) {
  const struct {
    const char* what;
    std::string text;
    BaselineRead read;
    size_t entries_or_bad_line;
  } cases[] = {
      {"empty", "", BaselineRead::kRead, 0},
      {"comments and empty lines", "# one\n\n#\tx\ty\n", BaselineRead::kRead, 0},
      {"CR LF", "a\tb\tc\r\nd\t\t\r\n", BaselineRead::kRead, 2},
      {"no line end at the end", "a\tb\tc", BaselineRead::kRead, 1},
      {"a kind no longer known", "old-kind\tZOT\tx\n", BaselineRead::kRead, 1},
      {"two fields", "# c\na\tb\tc\na\tb\n", BaselineRead::kNotAnEntry, 3},
      {"four fields", "a\tb\tc\td\n", BaselineRead::kNotAnEntry, 1},
      {"an escape cut short", "a\tb\tc%4\n", BaselineRead::kNotAnEntry, 1},
      {"an escape not hexadecimal", "a\tb%zz\tc\n", BaselineRead::kNotAnEntry, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path(), c.text);
    Baseline baseline;
    size_t bad_line = 0;
    EXPECT_EQ(read_baseline(kSystemFileOps, path(), baseline, bad_line), c.read);
    // Picks the value that the outcome gives meaning to, to go with the table's last column.
    EXPECT_EQ(c.read == BaselineRead::kRead ? baseline.entries.size() : bad_line,
              c.entries_or_bad_line);
  }
  // A path that can't be read is told apart from an empty file, which reads as a baseline with no
  // entries.
  Baseline baseline;
  size_t bad_line = 0;
  EXPECT_EQ(read_baseline(kSystemFileOps, path() + "-missing", baseline, bad_line),
            BaselineRead::kUnreadable);
  EXPECT_EQ(read_baseline(kSystemFileOps, scratch_.path().string(), baseline, bad_line),
            BaselineRead::kUnreadable)
      << "a directory";
}

// Each step that can fail leaves the old file whole and nothing beside it.
TEST_F(BaselineFile, AWriteThatFailsLeavesTheOldFile) {
  // Static storage lets the lambdas below read it without a capture; one with a capture would not
  // convert to a plain function pointer.
  static int failing;  // the step that fails
  // Counting starts at 1 so that 0 means no step fails.
  enum { kCreate = 1, kWrite, kSync, kClose, kRename };
  // A copy of the system's operations, so the replacements below stay within this test and can
  // still call the real ones.
  FileOps ops = kSystemFileOps;
  ops.create = [](int d, const char* p) {
    // The comma operator sets errno first and then makes -1 the value returned, as a failing
    // system call would.
    if (failing == kCreate) return errno = EACCES, -1;
    return kSystemFileOps.create(d, p);
  };
  // The return type is spelled out because the int -1 and the result of the real write need not
  // have the same type, and deduction would need them to agree.
  ops.write = [](int fd, const void* d, size_t n) -> long {
    if (failing == kWrite) return errno = ENOSPC, -1;
    return kSystemFileOps.write(fd, d, n);
  };
  ops.sync = [](int fd) {
    if (failing == kSync) return errno = EIO, -1;
    return kSystemFileOps.sync(fd);
  };
  ops.close = [](int fd) {
    // The descriptor is really closed before the failure is reported, so the test leaks none. The
    // other replacements fail without doing their step.
    int closed = kSystemFileOps.close(fd);
    if (failing == kClose) return errno = EIO, -1;
    return closed;
  };
  ops.rename = [](int d, const char* from, const char* to) {
    // Fails before anything is renamed, so the new content is still under its temporary name and
    // the writer has to remove it.
    if (failing == kRename) return errno = EXDEV, -1;
    return kSystemFileOps.rename(d, from, to);
  };
  write_file(path(), "old\n");
  // One write for each failing step, in the order of the enum. The old file is written once,
  // before the loop, so each round also relies on the rounds before it having left the file alone.
  for (failing = kCreate; failing <= kRename; ++failing) {
    SCOPED_TRACE(failing);
    EXPECT_FALSE(write_baseline(ops, path(), {"summary-cut\tZOT\tx"}));
    EXPECT_EQ(read_file(path()), "old\n");
    EXPECT_EQ(names(), std::vector<std::string>{"accepted"});
  }
  // With no step failing, the same replaced operations pass everything on, which shows that the
  // failures above came from the chosen step.
  failing = 0;
  // Mode 0640 is set by hand so that the check below compares against known permissions, not those
  // the file happened to be created with.
  fs::permissions(path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(write_baseline(ops, path(), {"summary-cut\tZOT\tx"}));
  EXPECT_NE(read_file(path()), "old\n");
  EXPECT_EQ(fs::status(path()).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
      << "a file already there keeps its permissions";
}

}  // namespace
