/*
 * Tests how a command line becomes a Command and, for a usage error, which argument gets the
 * blame. Both tests put a program name before the case's arguments and pass the array to
 * parse_options, the second with a flag that decides whether "/?" means help. A valid line has no
 * argument or a single known option, spelled exactly.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The blame falls on the first argument that does not fit: "extra" after "--help", but "first"
// when it stands before "--help". A known option given twice is refused at its second place.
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
    // Element 0 is the program's name and is not parsed as an option, so a case without arguments
    // has a count of 1.
    std::vector<const char*> argv = {"mkzotidx"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    std::string shown;
    // The brackets make an empty argument visible in a failure message, as "[]".
    for (const char* argument : c.arguments) shown += std::string("[") + argument + "] ";
    Options options = parse_options(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(options.command, c.command) << shown;
    EXPECT_EQ(options.bad_argument, c.bad_argument) << shown;
  }
  // With a count of zero the array may be null, so argv must not be read before the count is
  // known.
  EXPECT_EQ(parse_options(0, nullptr).command, Command::kRun);
}

// Windows commands take "/?" for their help; elsewhere it is an argument like any other.
TEST(ParseOptions, SlashQuestionIsHelpOnlyWhereTheSystemSaysSo) {
  // The flag adds the one spelling "/?" and relaxes nothing else: "/h" and "-?" stay errors, and a
  // second argument after "/?" is still refused.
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
    std::vector<const char*> argv = {"mkzotidx"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    std::string shown = c.slash_question_is_help ? "(\"/?\" is help) " : "";
    for (const char* argument : c.arguments) shown += std::string("[") + argument + "] ";
    Options options =
        parse_options(static_cast<int>(argv.size()), argv.data(), c.slash_question_is_help);
    EXPECT_EQ(options.command, c.command) << shown;
    EXPECT_EQ(options.bad_argument, c.bad_argument) << shown;
  }
}

}  // namespace
