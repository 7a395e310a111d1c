// Runs the built program as a user would: a fresh directory, a controlled environment, and
// the exact bytes of the index, of standard error and the exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"

namespace fs = std::filesystem;

namespace {

// Each test starts from the directory that the base class provides and reaches the program through
// MAN alone; PATH is in the list just to make it look like a user's environment.
class Mkzotidx : public TemporaryDirectory {
 protected:
  std::string man() const { return "MAN=" + dir_.string(); }
  Outcome run_in_dir() { return run_program({"PATH=/usr/bin:/bin", man()}); }
};

// Four lines: the page header, the marker, one names line and a blank one. Both names on the third
// line share the summary after " - ".
std::string simple_manual() {
  return "ZOT page one\r\n" + kMarker + "\r\n" + "    alpha, beta - first two\r\n" + "\r\n";
}

// The first number is the header's line less three, here 1 - 3 = -2, printed five wide as "-0002".
// The space inside the summary becomes a hyphen, so that a line keeps four fields.
const std::string kSimpleIndex =
    "-0002 00004 alpha first-two\r\n"
    "-0002 00004 beta first-two\r\n";

TEST_F(Mkzotidx, WritesTheIndexAndReportsTheCount) {
  write_file(manual(), simple_manual());
  Outcome outcome = run_in_dir();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.standard_error, count_report(2));
  EXPECT_EQ(outcome.standard_output, "");
  EXPECT_EQ(read_file(index()), kSimpleIndex);
}

// The lookalikes differ from MAN by case, by one letter more or less, and by a leading space. Each
// names a directory with a good manual, so accepting one of them would show as status 0 and a
// written index.
TEST_F(Mkzotidx, ManAbsentWhileLookalikesAreSet) {
  write_file(manual(), simple_manual());
  std::string d = dir_.string();
  Outcome outcome = run_program({"man=" + d, "Man=" + d, "MANX=" + d, "MA=" + d, " MAN=" + d});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.standard_error, kManNotSet);
  EXPECT_EQ(outcome.standard_output, "");
  EXPECT_FALSE(fs::exists(index()));
  EXPECT_EQ(run_program({}).standard_error, kManNotSet);
}

// The value and the file name are joined by a slash, with no cleaning and no length limit that
// these cases would meet.
TEST_F(Mkzotidx, DirectoryValueAsItStands) {
  write_file(manual(), simple_manual());
  Outcome trailing = run_program({"MAN=" + dir_.string() + "/"});
  EXPECT_EQ(trailing.status, 0);
  EXPECT_EQ(read_file(index()), kSimpleIndex);

  fs::path deep = dir_;
  // Eight nested names of 30 letters, "aaa..." to "hhh...", add 8 * 31 = 248 characters to the
  // path, while each single name stays well within what file systems accept.
  for (int i = 0; i < 8; ++i) deep /= std::string(30, static_cast<char>('a' + i));
  fs::create_directories(deep);
  write_file(deep / "ZOTK41.MAN", simple_manual());
  Outcome long_value = run_program({"MAN=" + deep.string()});
  EXPECT_EQ(long_value.status, 0);
  EXPECT_EQ(long_value.standard_error, count_report(2));
  EXPECT_EQ(read_file(deep / "ZOTKMAN.IDX"), kSimpleIndex);

  // With nothing before the slash the path is /ZOTK41.MAN. On a machine that has such a file the
  // run would succeed and write an index in the root directory, so the case is left out there.
  if (!fs::exists("/ZOTK41.MAN")) {
    Outcome empty = run_program({"MAN="});
    EXPECT_EQ(empty.status, 1) << "an empty value names the root directory";
    EXPECT_EQ(empty.standard_error, kManualNotFound);
  }
}

// On Windows the name must reach the system whole, whatever the code page: Greek and accented
// Latin letters are outside 932 and most others.
TEST_F(Mkzotidx, DirectoryNamedInAnyScript) {
  // Escapes keep the UTF-8 bytes independent of the source's encoding. A hex escape runs on
  // through every hex digit that follows, so it must be followed by a character such as '-' or
  // 't'; an 'a' or 'e' there would be swallowed.
  const fs::path named = dir_ / "\xCE\x96\xCF\x89\xCE\xAE-\xC3\xA9t\xC3\xA9";  // Ζωή-été
  fs::create_directory(named);
  write_file(named / "ZOTK41.MAN", simple_manual());
  Outcome outcome = run_program({"MAN=" + named.string()});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.standard_error, count_report(2));
  EXPECT_EQ(read_file(named / "ZOTKMAN.IDX"), kSimpleIndex);
}

// A manual that is missing, is a directory or lies in a missing directory gives the same message
// and status 1. The old index survives because the manual is checked before the index is touched.
TEST_F(Mkzotidx, ManualThatCannotBeOpenedLeavesTheOldIndex) {
  const std::string old_index = "00001 00002 old index\r\n";
  write_file(index(), old_index);
  Outcome missing = run_in_dir();
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.standard_error, kManualNotFound);
  EXPECT_EQ(read_file(index()), old_index);

  // On POSIX systems a directory can be opened for reading and fails just at the first read, so a
  // successful open alone does not prove that there is a manual.
  fs::create_directory(manual());
  Outcome directory = run_in_dir();
  EXPECT_EQ(directory.status, 1);
  EXPECT_EQ(directory.standard_error, kManualNotFound);
  fs::remove(manual());

  Outcome no_directory = run_program({"MAN=" + (dir_ / "nowhere").string()});
  EXPECT_EQ(no_directory.status, 1);
  EXPECT_EQ(no_directory.standard_error, kManualNotFound);
}

// Root's open succeeds whatever the permission bits say, so this refusal has to come from the
// file's mode and not from a failed open.
TEST_F(Mkzotidx, ManualNobodyMayReadIsRefusedEvenForRoot) {
  SKIP_UNDER_LAUNCHER("Windows has no permission bits that forbid reading");
  const std::string old_index = "00001 00002 old index\r\n";
  write_file(index(), old_index);
  write_file(manual(), simple_manual());
  fs::permissions(manual(), fs::perms::none);
  Outcome unreadable = run_in_dir();
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.standard_error, kManualNotFound);
  EXPECT_EQ(read_file(index()), old_index);
}

// Someone may read it: the run goes on. Only root reads a file whose owner bits refuse it.
TEST_F(Mkzotidx, ManualReadableByItsGroupOrOthersAloneIsRead) {
  SKIP_UNDER_LAUNCHER("Windows has no permission bits for each class of user");
  if (geteuid() != 0) GTEST_SKIP() << "only root may read a file whose owner may not";
  write_file(manual(), simple_manual());
  for (fs::perms mode : {fs::perms::group_read, fs::perms::others_read}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // Without this the second round could pass on the index that the first one wrote.
    fs::remove(index());
    // The mode replaces all the bits, giving 0040 and then 0004. It is set after the manual is
    // written, as the owner has no access from here on.
    fs::permissions(manual(), mode);
    Outcome outcome = run_in_dir();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.standard_error, count_report(2));
    EXPECT_EQ(read_file(index()), kSimpleIndex);
  }
}

TEST_F(Mkzotidx, IndexThatCannotBeOpenedStaysAsItWas) {
  write_file(manual(), simple_manual());
  const std::string old_index = "00001 00002 old index\r\n";
  write_file(index(), old_index);
  // Mode 0444: no class of user may write, which is what makes the index count as read-only.
  fs::permissions(index(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Outcome read_only = run_in_dir();
  EXPECT_EQ(read_only.status, 2) << "read-only holds for root too";
  EXPECT_EQ(read_only.standard_error, kIndexNotCreated);
  EXPECT_EQ(read_file(index()), old_index);
  fs::permissions(index(), fs::perms::owner_all);
  fs::remove(index());

  fs::create_directory(index());
  // The content shows that the directory was left alone; an empty one could be removed and made
  // again without a trace.
  write_file(index() / "inside", "kept");
  Outcome directory = run_in_dir();
  EXPECT_EQ(directory.status, 2);
  EXPECT_EQ(directory.standard_error, kIndexNotCreated);
  EXPECT_EQ(read_file(index() / "inside"), "kept");
}

// Read-only means nobody may write: a file its owner may not write but others may is replaced.
TEST_F(Mkzotidx, IndexWritableByGroupAndOthersIsReplaced) {
  SKIP_UNDER_LAUNCHER("Windows has one read-only mark, not bits for each class of user");
  write_file(manual(), simple_manual());
  write_file(index(), "00001 00002 old index\r\n");
  const fs::perms group_and_others = fs::perms::group_read | fs::perms::group_write |
                                     fs::perms::others_read | fs::perms::others_write;
  fs::permissions(index(), group_and_others);
  Outcome outcome = run_in_dir();
  // The index may have kept mode 0066, which shuts out its owner, so access is given back before
  // the test reads it.
  fs::permissions(index(), fs::perms::owner_all);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(read_file(index()), kSimpleIndex);
}

TEST_F(Mkzotidx, OldWritableIndexIsReplaced) {
  write_file(manual(), simple_manual());
  // The old index is far longer than the 57 bytes of the new one, so any tail left over would show
  // in the comparison.
  write_file(index(), std::string(100000, 'o'));
  Outcome outcome = run_in_dir();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(read_file(index()), kSimpleIndex);

  // A page without a marker yields no entries. That is a success with a count of 0, and the old
  // index gives way to an empty file instead of staying or vanishing.
  write_file(manual(), "ZOT no entries here\r\nbody\r\n");
  Outcome empty = run_in_dir();
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.standard_error, count_report(0));
  EXPECT_TRUE(fs::exists(index()));
  EXPECT_EQ(fs::file_size(index()), 0u);
}

// /dev/full opens normally and refuses every write with "no space left". The count is still
// reported, so status 255 is the one sign that the index was lost.
TEST_F(Mkzotidx, FullDiskEndsInTheReportAnd255) {
  SKIP_UNDER_LAUNCHER("a symlink to /dev/full is a Linux device");
  SKIP_UNLESS_WRITABLE("/dev/full");
  write_file(manual(), simple_manual());
  fs::create_symlink("/dev/full", index());
  Outcome outcome = run_in_dir();
  EXPECT_EQ(outcome.standard_error, count_report(2));
  EXPECT_EQ(outcome.status, 255);
}

TEST_F(Mkzotidx, TypicalPage) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "body\r\n";
  text +=
      "ZOT page title\r\n\r\n" + kMarker + "\r\n    alpha, beta,\r\n    gamma - first letters\r\n";
  for (int i = 46; i < 77; ++i) text += "body\r\n";
  text += "ZOT next page\r\n" + kMarker + "\r\n    zeta - last\r\n\r\n";
  write_file(manual(), text);
  Outcome outcome = run_in_dir();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.standard_error, count_report(4));
  EXPECT_EQ(read_file(index()),
            "00038 00074 alpha first-letters\r\n"
            "00038 00074 beta first-letters\r\n"
            "00038 00074 gamma first-letters\r\n"
            "00075 00081 zeta last\r\n");
}

// The manual stops at its third line with no blank line after the names; the entry must still be
// written, with the same numbers as in the four-line manual.
TEST_F(Mkzotidx, ScanEndingRightAfterANamesLine) {
  write_file(manual(), "ZOT\r\n" + kMarker + "\r\n    omega - the end\r\n");
  Outcome outcome = run_in_dir();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(read_file(index()), "-0002 00004 omega the-end\r\n");
}

TEST(Sample, IndexMatchesTheGoldenFile) {
  const ScratchDirectory scratch("sample");
  // With an empty path the names below would be relative, and the test would write into whatever
  // directory it was started from.
  ASSERT_FALSE(scratch.path().empty());
  const fs::path& dir = scratch.path();
  // The index is written beside the manual, so the run gets a copy and the sample directory stays
  // unchanged.
  fs::copy_file(fs::path(MKZOTIDX_SAMPLE_DIR) / "ZOTK41.MAN", dir / "ZOTK41.MAN");
  Outcome outcome = run_program({"MAN=" + dir.string()});
  std::string index = read_file(dir / "ZOTKMAN.IDX");
  std::string golden = read_file(fs::path(MKZOTIDX_GOLDEN_DIR) / "sample.idx");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(index, golden);
  size_t lines = 0;
  for (size_t start = 0; start < index.size(); ++lines) {
    size_t end = index.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "the file ends in the last line's CR LF";
    std::string line = index.substr(start, end - start);
    // Three spaces separate the four fields; a fourth would mean that a space inside a summary was
    // not replaced.
    EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 3) << line;
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    start = end + 2;
  }
  // The expected count comes from the lines just walked, so the report is checked against the
  // index itself.
  EXPECT_EQ(outcome.standard_error, count_report(lines));
}

}  // namespace
