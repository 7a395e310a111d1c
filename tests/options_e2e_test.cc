// The options as a user meets them: help and version on standard output, anything else refused
// with one line and status 64, and no file touched by any of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "program_runner.h"

namespace fs = std::filesystem;

namespace {

// The usage texts end their lines as the program's system does.
const std::string kLineEnd = test_launcher() != nullptr ? "\r\n" : "\n";

// Gives each test a directory with two files, the sample manual and an index of known old content,
// so that a run which writes, adds or removes something shows.
class CommandLine : public TemporaryDirectory {
 protected:
  const std::string kOldIndex = "00001 00002 old index\r\n";

  // This override replaces the base class's SetUp, which therefore has to be called by hand before
  // the files are put in place.
  void SetUp() override {
    TemporaryDirectory::SetUp();
    fs::copy_file(fs::path(MKZOTIDX_SAMPLE_DIR) / "ZOTK41.MAN", manual());
    write_file(index(), kOldIndex);
  }
  Outcome run_with(const std::vector<std::string>& arguments) {
    return run_program({"MAN=" + dir_.string(), "LANG=C.UTF-8"}, arguments);
  }
  // The old content shows that the index was not rewritten, and the count of two entries that no
  // file was left behind or removed.
  void expect_untouched() {
    EXPECT_EQ(read_file(index()), kOldIndex);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
  }
};

TEST_F(CommandLine, VersionIsTheProjectsOwn) {
  Outcome outcome = run_with({"--version"});
  EXPECT_EQ(outcome.status, 0);
  // The two literals join at compile time, before + appends the line end, so MKZOTIDX_VERSION has
  // to be a string literal.
  EXPECT_EQ(outcome.standard_output, "mkzotidx " MKZOTIDX_VERSION + kLineEnd);
  EXPECT_EQ(outcome.standard_error, "");
  expect_untouched();
}

TEST_F(CommandLine, HelpTellsWhatItDoesAndHowItEnds) {
  Outcome outcome = run_with({"--help"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.standard_error, "");
  const std::string& help = outcome.standard_output;
  // Searching backwards from position 0 can match only at 0, which makes this a test of how the
  // text starts.
  EXPECT_EQ(help.rfind("Usage: mkzotidx [--check | --help | --version]" + kLineEnd, 0), 0u) << help;
  for (const char* part : {"MAN", "ZOTK41.MAN", "ZOTKMAN.IDX", "--check", "--help", "--version",
                           "\n  0 ", "\n  1 ", "\n  2 ", "\n  64 ", "\n  255 "})
    EXPECT_NE(help.find(part), std::string::npos) << part;
  size_t lines = 0;
  for (size_t at = 0; (at = help.find(kLineEnd, at)) != std::string::npos; at += kLineEnd.size())
    ++lines;
  EXPECT_EQ(help.size() - help.rfind(kLineEnd), kLineEnd.size()) << "ends in a whole line";
  // Where lines end in "\r\n", a bare '\n' would be counted here but not in lines, so the two
  // agree only if each newline belongs to a full line end.
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), lines) << "every line ends alike";
  // Bytes of 0x80 and above fail whether char is signed or not: they are either below ' ' or above
  // '~'.
  for (char c : help) EXPECT_TRUE(c == '\r' || c == '\n' || (c >= ' ' && c <= '~')) << int(c);
  expect_untouched();
}

// The message quotes the first argument that does not fit. "--help" alone is valid, so with
// "--help --version" the second one is named. An empty argument still counts as one and appears as
// ''.
TEST_F(CommandLine, AnythingElseIsAUsageError) {
  const struct {
    std::vector<std::string> arguments;
    std::string named;
  } cases[] = {
      {{"-h"}, "-h"},
      {{"--Help"}, "--Help"},
      {{"--check-all"}, "--check-all"},
      {{"ZOTK41.MAN"}, "ZOTK41.MAN"},
      {{""}, ""},
      {{"--help", "--version"}, "--version"},
      {{"--version", "now"}, "now"},
      {{"\x96\xBC\x91\x4F"}, "\x96\xBC\x91\x4F"},  // its bytes as they came
  };
  for (const auto& c : cases) {
    if (test_launcher() != nullptr && c.named.find('\x96') != std::string::npos)
      continue;  // Wine recodes the bytes of a command line
    Outcome outcome = run_with(c.arguments);
    EXPECT_EQ(outcome.status, 64) << c.named;
    EXPECT_EQ(outcome.standard_error,
              "mkzotidx: unexpected argument '" + c.named + "'; see 'mkzotidx --help'" + kLineEnd);
    EXPECT_EQ(outcome.standard_output, "");
    // Checked after each run, since all the cases share one directory and a later run could hide
    // what an earlier one did.
    expect_untouched();
  }
}

// The index left by SetUp must be replaced as a whole: a remnant of its old line would break the
// match with the golden file.
TEST_F(CommandLine, NoArgumentsIsTheRun) {
  Outcome outcome = run_program({"MAN=" + dir_.string()}, {});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.standard_error, count_report(12));
  EXPECT_EQ(read_file(index()), read_file(fs::path(MKZOTIDX_GOLDEN_DIR) / "sample.idx"));
}

}  // namespace
