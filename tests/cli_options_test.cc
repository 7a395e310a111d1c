/*
 * Checks parse_options against tables of command lines, each row pairing arguments with the
 * command expected and, for a usage error, the argument blamed. The helper parse puts a program
 * name before a row's arguments and makes the call; shown_arguments labels a failure with its row.
 * The tables cover the plain commands, the spelling "/?" under its switch, and the options that go
 * with --check. Rows share no state, so their order does not matter.
 */
#include "cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The arguments after the program's name, parsed as main would parse them.
Options parse(const std::vector<const char*>& arguments, bool slash_question_is_help = false) {
  // With the program's name in front, a row without arguments is parsed with a count of 1, not 0.
  // The vector is gone once parse returns, but the strings it points to belong to the caller, so a
  // result may refer to an argument's text, though not to argv itself.
  std::vector<const char*> argv = {"mkzotidx"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return parse_options(static_cast<int>(argv.size()), argv.data(), slash_question_is_help);
}

// The arguments as a failing case shows them.
std::string shown_arguments(const std::vector<const char*>& arguments) {
  // The brackets keep an empty argument visible: {""} is shown as "[] ", while a row without
  // arguments is shown as nothing.
  std::string text;
  for (const char* argument : arguments) text += std::string("[") + argument + "] ";
  return text;
}

TEST(ParseOptions, OneKnownOptionOrNothing) {
  // The blamed argument is the first one that does not fit: "--help --version" blames the second,
  // "first --help" the first. For {""} the blamed text is empty, as it is on success, so only the
  // command tells the two apart.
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
  // A count of 0 comes with a null argv, so the parser must look at the count before it touches
  // argv.
  EXPECT_EQ(parse_options(0, nullptr).command, Command::kRun);
}

// Windows commands take "/?" for their help; elsewhere it is an argument like any other.
TEST(ParseOptions, SlashQuestionIsHelpOnlyWhereTheSystemSaysSo) {
  // The switch adds one exact spelling: "/h" and "-?" stay errors with it on. In "/? /?" the first
  // is taken as help and the second is blamed as one argument too many.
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
    // The same arguments stand in the table under both settings, so the label has to name the
    // setting as well.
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
  // Rows that parse carry kUnexpected only to fill the field, since the loop compares the problem
  // for usage errors alone. Disabled kinds keep the order given and their repeats, and a file name
  // runs from the first equals sign: "--write-baseline=a=b" names "a=b".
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
    // A rejected command line has no check settings to compare, so its row ends here.
    if (c.command == Command::kUsageError) {
      EXPECT_EQ(options.problem, c.problem) << shown;
      continue;
    }
    EXPECT_EQ(options.check.disabled, c.disabled) << shown;
    EXPECT_EQ(options.check.baseline, c.baseline) << shown;
    EXPECT_EQ(options.check.write_baseline, c.write_baseline) << shown;
  }
}

}  // namespace
