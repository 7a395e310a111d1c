/*
 * Composes the help, version and usage-error texts, each built whole in a string and then handed
 * to write_all in one call through the caller's FileOps. Help and version go to standard output
 * and return kExitSuccess, a rejected argument to standard error with kExitUsage.
 */
#include "usage.h"

#include <string>

#include "console.h"
#include "options.h"
#include "run.h"
#include "write_all.h"

namespace {

constexpr std::string_view kProgramName = "mkzotidx";
// The macro must expand to a string literal or the like: a bare number would not compile here.
constexpr std::string_view kVersion = MKZOTIDX_VERSION;

// Entries carry no line end, since write_help adds one to each; an empty entry thus prints a blank
// line. The exit statuses are plain text, so changing a kExit constant does not change them here.
constexpr std::string_view kHelpLines[] = {
    "Usage: mkzotidx [--check | --help | --version]",
    "",
    "Builds the lookup index of the Shift-JIS reference manual ZOTK41.MAN, found in",
    "the directory that the environment variable MAN names, and writes it beside the",
    "manual as ZOTKMAN.IDX. It reports on standard error how many headwords it found.",
    "",
    "Options:",
    "  --check    report what the index would lose or hide; write nothing",
    "  --help     print this help and exit",
    "  --version  print the version and exit",
    "",
    "Environment:",
    "  MAN  the directory of the manual and of the index (the name in upper case)",
    "",
    "Files, in that directory:",
    "  ZOTK41.MAN   the manual, read",
    "  ZOTKMAN.IDX  the index, created or rewritten",
    "",
    "Exit status:",
    "  0    the index was written",
    "  1    MAN is not set, or the manual cannot be opened",
    "  2    the index cannot be opened for writing",
    "  64   an argument it does not take; nothing is touched",
    "  255  the index could not be made whole; the old one is kept as it was",
    "  With --check: 0 nothing to report, 1 findings on standard output",
    "",
    "See mkzotidx(1).",
};

void write_text(const FileOps& ops, int fd, const std::string& text) {
  write_all(ops, fd, text.data(), text.size());
}

// Both parts are copied into strings because operator+ does not join two string_views before
// C++26.
std::string line(std::string_view text) {
  return std::string(text) + std::string(kConsoleLineEnd);
}

}  // namespace

int write_help(const FileOps& ops) {
  std::string text;
  for (std::string_view help_line : kHelpLines) text += line(help_line);
  write_text(ops, kStandardOutput, text);
  return kExitSuccess;
}

int write_version(const FileOps& ops) {
  write_text(ops, kStandardOutput, line(std::string(kProgramName) + " " + std::string(kVersion)));
  return kExitSuccess;
}

// The argument is quoted unchanged: -x gives mkzotidx: unexpected argument '-x'; see 'mkzotidx
// --help'.
int write_usage_error(const FileOps& ops, std::string_view argument) {
  std::string text = std::string(kProgramName) + ": unexpected argument '" + std::string(argument) +
                     "'; see '" + std::string(kProgramName) + " --help'";
  write_text(ops, kStandardError, line(text));
  return kExitUsage;
}
