#include "cli_options.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cli_usage.h"
#include "os_file.h"

namespace {

// The arguments after the program's name, parsed as main would parse them.
Options parse(const std::vector<const char*>& arguments, bool slash_question_is_help = false) {
  std::vector<const char*> argv = {"mkzotidx"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return parse_options(static_cast<int>(argv.size()), argv.data(), slash_question_is_help);
}

// The arguments as a failing case shows them.
std::string shown_arguments(const std::vector<const char*>& arguments) {
  std::string text;
  for (const char* argument : arguments) text += std::string("[") + argument + "] ";
  return text;
}

TEST(ParseOptions, OneKnownOptionOrNothing) {
  const struct {
    std::vector<const char*> arguments;
    Command command;
    std::string_view bad_argument;
  } cases[] = {
      {{}, Command::kRun, ""},
      {{"--check"}, Command::kCheck, ""},
      {{"--help"}, Command::kHelp, ""},
      {{"--version"}, Command::kVersion, ""},
      {{"-h"}, Command::kUsageError, "-h"},
      {{"--HELP"}, Command::kUsageError, "--HELP"},
      {{"--help="}, Command::kUsageError, "--help="},
      {{"--versions"}, Command::kUsageError, "--versions"},
      {{"sample"}, Command::kUsageError, "sample"},
      {{""}, Command::kUsageError, ""},
      {{"--"}, Command::kUsageError, "--"},
      {{"--help", "--version"}, Command::kUsageError, "--version"},
      {{"--version", "--version"}, Command::kUsageError, "--version"},
      {{"--help", "extra"}, Command::kUsageError, "extra"},
      {{"--check", "--check"}, Command::kUsageError, "--check"},
      {{"first", "--help"}, Command::kUsageError, "first"},
  };
  for (const auto& c : cases) {
    const std::string shown = shown_arguments(c.arguments);
    Options options = parse(c.arguments);
    EXPECT_EQ(options.command, c.command) << shown;
    EXPECT_EQ(options.bad_argument, c.bad_argument) << shown;
  }
  EXPECT_EQ(parse_options(0, nullptr).command, Command::kRun);
}

// Windows commands take "/?" for their help; elsewhere it is an argument like any other.
TEST(ParseOptions, SlashQuestionIsHelpOnlyWhereTheSystemSaysSo) {
  const struct {
    std::vector<const char*> arguments;
    bool slash_question_is_help;
    Command command;
    std::string_view bad_argument;
  } cases[] = {
      {{"/?"}, true, Command::kHelp, ""},
      {{"/?"}, false, Command::kUsageError, "/?"},
      {{"/h"}, true, Command::kUsageError, "/h"},
      {{"-?"}, true, Command::kUsageError, "-?"},
      {{"/?", "/?"}, true, Command::kUsageError, "/?"},
      {{"/?", "--version"}, true, Command::kUsageError, "--version"},
      {{"--help"}, true, Command::kHelp, ""},
      {{"--check"}, true, Command::kCheck, ""},
  };
  for (const auto& c : cases) {
    const std::string shown =
        (c.slash_question_is_help ? "(\"/?\" is help) " : "") + shown_arguments(c.arguments);
    Options options = parse(c.arguments, c.slash_question_is_help);
    EXPECT_EQ(options.command, c.command) << shown;
    EXPECT_EQ(options.bad_argument, c.bad_argument) << shown;
  }
}

// --check takes any number of -Wno-KIND and one file of accepted findings, in any order.
TEST(ParseOptions, TheSwitchesOfTheCheck) {
  using K = FindingKind;
  using P = UsageProblem;
  const struct {
    std::vector<const char*> arguments;
    Command command;
    std::string_view bad_argument;
    UsageProblem problem;
    std::vector<FindingKind> disabled = {};
    std::string baseline = {}, write_baseline = {};
  } cases[] = {
      {{"--check", "-Wno-summary-cut"}, Command::kCheck, "", P::kUnexpected, {K::kSummaryCut}},
      {{"-Wno-stale-index", "-Wno-duplicate", "--check", "-Wno-stale-index"},
       Command::kCheck,
       "",
       P::kUnexpected,
       {K::kStaleIndex, K::kDuplicate, K::kStaleIndex}},
      {{"--check", "--baseline=accepted"}, Command::kCheck, "", P::kUnexpected, {}, "accepted"},
      {{"--write-baseline=a=b", "--check"}, Command::kCheck, "", P::kUnexpected, {}, "", "a=b"},
      {{"--check", "-Wno-summary"}, Command::kUsageError, "-Wno-summary", P::kUnknownKind},
      {{"--check", "-Wno-"}, Command::kUsageError, "-Wno-", P::kUnknownKind},
      {{"--check", "-Wno-Summary-Cut"}, Command::kUsageError, "-Wno-Summary-Cut", P::kUnknownKind},
      {{"--check", "-Wsummary-cut"}, Command::kUsageError, "-Wsummary-cut", P::kUnexpected},
      {{"--check", "--baseline="}, Command::kUsageError, "--baseline=", P::kUnexpected},
      {{"--check", "--baseline"}, Command::kUsageError, "--baseline", P::kUnexpected},
      {{"--check", "--baseline", "f"}, Command::kUsageError, "--baseline", P::kUnexpected},
      {{"--check", "--baseline=a", "--baseline=b"},
       Command::kUsageError,
       "--baseline=b",
       P::kUnexpected},
      {{"--check", "--baseline=a", "--write-baseline=b"},
       Command::kUsageError,
       "--write-baseline=b",
       P::kUnexpected},
      {{"-Wno-summary-cut"}, Command::kUsageError, "-Wno-summary-cut", P::kCheckOnly},
      {{"--baseline=a", "--help"}, Command::kUsageError, "--baseline=a", P::kCheckOnly},
      {{"--version", "--write-baseline=a"},
       Command::kUsageError,
       "--write-baseline=a",
       P::kCheckOnly},
  };
  for (const auto& c : cases) {
    const std::string shown = shown_arguments(c.arguments);
    Options options = parse(c.arguments);
    EXPECT_EQ(options.command, c.command) << shown;
    EXPECT_EQ(options.bad_argument, c.bad_argument) << shown;
    if (c.command == Command::kUsageError) {
      EXPECT_EQ(options.problem, c.problem) << shown;
      continue;
    }
    EXPECT_EQ(options.check.disabled, c.disabled) << shown;
    EXPECT_EQ(options.check.baseline, c.baseline) << shown;
    EXPECT_EQ(options.check.write_baseline, c.write_baseline) << shown;
  }
}

// Standard output that fails on cue: the help's and the version's text count as delivered
// only when every write and the close succeed.
struct Output {
  bool fail_write = false;
  bool fail_close = false;
  std::string standard_output;
  std::string standard_error;
};
Output g_output;

long output_write(int fd, const void* data, size_t size) {
  if (fd == 1 && g_output.fail_write) {
    errno = ENOSPC;
    return -1;
  }
  (fd == 1 ? g_output.standard_output : g_output.standard_error)
      .append(static_cast<const char*>(data), size);
  return static_cast<long>(size);
}
long output_read(int, void*, size_t) {
  return -1;
}
int output_close(int fd) {
  if (fd == 1 && g_output.fail_close) {
    errno = EIO;
    return -1;
  }
  return 0;
}
const FileOps kOutputOps = {output_read, output_write, output_close};

TEST(HelpAndVersion, StatusOneWhenAWriteOrTheCloseFails) {
  const struct {
    const char* what;
    bool fail_write;
    bool fail_close;
    int status;
  } cases[] = {
      {"delivered", false, false, 0},
      {"a write fails", true, false, 1},
      {"the close fails", false, true, 1},
      {"both fail", true, true, 1},
  };
  for (int (*write_text)(const FileOps&) : {write_help, write_version}) {
    for (const auto& c : cases) {
      g_output = {c.fail_write, c.fail_close, "", ""};
      EXPECT_EQ(write_text(kOutputOps), c.status) << c.what;
      EXPECT_EQ(g_output.standard_error,
                c.status == 0 ? "" : "mkzotidx: write error on standard output\n")
          << c.what;
      EXPECT_EQ(g_output.standard_output.empty(), c.fail_write) << c.what;
    }
  }
}

}  // namespace
