// The options as a user meets them: help and version on standard output, anything else refused
// with one line and status 64, and no file touched by any of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

class CommandLine : public TemporaryDirectory {
 protected:
  const std::string kOldIndex = "00001 00002 old index\r\n";

  void SetUp() override {
    TemporaryDirectory::SetUp();
    fs::copy_file(fs::path(MKZOTIDX_SAMPLE_DIR) / "ZOTK41.MAN", manual());
    write_file(index(), kOldIndex);
  }
  Outcome run_with(const std::vector<std::string>& arguments) {
    return run_program({"MAN=" + dir_.string(), "LANG=C.UTF-8"}, arguments);
  }
  void expect_untouched() {
    EXPECT_EQ(read_file(index()), kOldIndex);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
  }
};

// The first line is what scripts parse; the copyright is LICENSE's own line.
TEST_F(CommandLine, VersionIsTheProjectsOwn) {
  Outcome outcome = run_with({"--version"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.standard_output,
            "mkzotidx " MKZOTIDX_VERSION + kLineEnd +                   //
                "Copyright (c) 2026 the mkzotidx authors" + kLineEnd +  //
                "License ISC: you may use, copy, modify and distribute it, with or" + kLineEnd +
                "without fee. There is NO WARRANTY, to the extent permitted by law." + kLineEnd);
  EXPECT_EQ(outcome.standard_error, "");
  expect_untouched();
}

TEST_F(CommandLine, HelpTellsWhatItDoesAndHowItEnds) {
  Outcome outcome = run_with({"--help"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.standard_error, "");
  const std::string& help = outcome.standard_output;
  EXPECT_EQ(help.rfind("Usage: mkzotidx [--check | --help | --version]" + kLineEnd, 0), 0u) << help;
  for (const char* part : {"MAN", "ZOTK41.MAN", "ZOTKMAN.IDX", "--check", "--help", "--version",
                           "MKZOTIDX_THREADS", "\n  0 ", "\n  1 ", "\n  2 ", "\n  64 ", "\n  255 "})
    EXPECT_NE(help.find(part), std::string::npos) << part;
  size_t lines = 0;
  for (size_t at = 0; (at = help.find(kLineEnd, at)) != std::string::npos; at += kLineEnd.size())
    ++lines;
  EXPECT_EQ(help.size() - help.rfind(kLineEnd), kLineEnd.size()) << "ends in a whole line";
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), lines) << "every line ends alike";
  for (char c : help) EXPECT_TRUE(c == '\r' || c == '\n' || (c >= ' ' && c <= '~')) << int(c);
  // A terminal of 80 columns wraps none of its lines.
  for (size_t at = 0, end; (end = help.find(kLineEnd, at)) != std::string::npos;
       at = end + kLineEnd.size())
    EXPECT_LT(end - at, 80u) << help.substr(at, end - at);
  // --check's own statuses, and where to report bugs at the end.
  for (const std::string& part :
       {"With --check:" + kLineEnd + "  0    nothing to report but notes" + kLineEnd +
            "  1    warnings, on standard output (a stale or missing index among them)" + kLineEnd +
            "  2    ",
        std::string("the report could not be written"),
        "  3    the only warning left is that the index is stale or missing" + kLineEnd,
        std::string("-Wno-KIND"), std::string("--baseline=FILE"),
        std::string("--write-baseline=FILE")})
    EXPECT_NE(help.find(part), std::string::npos) << part;
  EXPECT_NE(help.find("Report bugs to ", help.rfind(kLineEnd + kLineEnd)), std::string::npos)
      << "the last paragraph says where to report bugs";
  expect_untouched();
}

// Windows' own commands take "/?" for their help; a POSIX system passes it as any argument.
TEST_F(CommandLine, SlashQuestionIsHelpOnWindowsOnly) {
  Outcome outcome = run_with({"/?"});
  const std::string help = run_with({"--help"}).standard_output;
  const std::string slash_line = "  /?         the same as --help" + kLineEnd;
  if (test_launcher() != nullptr) {
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.standard_output, help);
    EXPECT_EQ(outcome.standard_error, "");
    EXPECT_NE(help.find(kLineEnd + slash_line), std::string::npos) << "the help tells of /?";
  } else {
    EXPECT_EQ(help.find("/?"), std::string::npos) << "no /? in the help where it is no option";
    EXPECT_EQ(outcome.status, 64);
    EXPECT_EQ(outcome.standard_error,
              "mkzotidx: unexpected argument '/?'; see 'mkzotidx --help'" + kLineEnd);
    EXPECT_EQ(outcome.standard_output, "");
  }
  expect_untouched();
}

// Runs the program with standard output on `output_fd` and standard error into a file of the
// test's directory; returns the exit status (-1 if a signal ended it).
int run_with_output(const std::string& option, int output_fd, const fs::path& error_file,
                    const fs::path& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::string program = MKZOTIDX_PROGRAM;
  std::string man = "MAN=" + dir.string();
  char* argv[] = {program.data(), const_cast<char*>(option.c_str()), nullptr};
  char* envp[] = {man.data(), nullptr};
  pid_t pid = -1;
  int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -2;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// As GNU tools do: help or version text that does not reach its reader is not a success.
TEST_F(CommandLine, HelpAndVersionSayWhenTheirOutputIsLost) {
  SKIP_UNDER_LAUNCHER("the full device and pipes are the POSIX system's");
  const fs::path error_file = dir_ / "standard-error";
  int full = open("/dev/full", O_WRONLY);
  for (const std::string option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    int gone[2];
    ASSERT_EQ(pipe(gone), 0);
    close(gone[0]);  // the reader has gone before anything is written
    EXPECT_EQ(run_with_output(option, gone[1], error_file, dir_), 1) << "to a broken pipe";
    close(gone[1]);
    EXPECT_EQ(read_file(error_file), "mkzotidx: write error on standard output\n");

    // Where the full device cannot be opened (no such device, or its mode refuses this
    // user), the pipe alone shows it.
    if (full >= 0) {
      EXPECT_EQ(run_with_output(option, full, error_file, dir_), 1) << "to /dev/full";
      EXPECT_EQ(read_file(error_file), "mkzotidx: write error on standard output\n");
    }
    fs::remove(error_file);
    expect_untouched();
  }
  if (full >= 0) close(full);
}

// A standard output closed before the start loses the text as surely as a broken pipe.
TEST_F(CommandLine, HelpAndVersionToAClosedStandardOutputEndInOne) {
  SKIP_UNDER_LAUNCHER("the launcher, not the program, is given the closed descriptor");
  for (const std::string option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    Outcome outcome = run_program({"MAN=" + dir_.string()}, {option}, {.closed = {1}});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.standard_error, "mkzotidx: write error on standard output\n");
  }
  expect_untouched();
}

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
    expect_untouched();
  }
}

// A switch of --check that names no kind, stands without --check or comes twice: one line
// that says which, status 64, and no baseline written.
TEST_F(CommandLine, ASwitchOfTheCheckNotTakenIsAUsageError) {
  const std::string baseline = "--write-baseline=" + (dir_ / "accepted").string();
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--check", baseline, "-Wno-summary"},
       "no kind of finding is named 'summary' in '-Wno-summary'"},
      {{"--check", "-Wno-"}, "no kind of finding is named '' in '-Wno-'"},
      {{baseline}, "'" + baseline + "' is a switch of --check"},
      {{"-Wno-summary-cut", "--help"}, "'-Wno-summary-cut' is a switch of --check"},
      {{"--check", "--baseline=a", baseline}, "unexpected argument '" + baseline + "'"},
      {{"--check", "--baseline="}, "unexpected argument '--baseline='"},
  };
  for (const auto& c : cases) {
    Outcome outcome = run_with(c.arguments);
    EXPECT_EQ(outcome.status, 64) << c.error;
    EXPECT_EQ(outcome.standard_error,
              "mkzotidx: " + c.error + "; see 'mkzotidx --help'" + kLineEnd);
    EXPECT_EQ(outcome.standard_output, "");
    expect_untouched();
  }
}

TEST_F(CommandLine, NoArgumentsIsTheRun) {
  Outcome outcome = run_program({"MAN=" + dir_.string()}, {});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.standard_error, count_report(12));
  EXPECT_EQ(read_file(index()), read_file(fs::path(MKZOTIDX_GOLDEN_DIR) / "sample.idx"));
}

}  // namespace
