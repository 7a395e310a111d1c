/*
 * Builds the help, version and usage-error texts and sends them out through the FileOps table that
 * the caller passes. Help and version are each put together whole in one string and delivered in a
 * single call, whose outcome picks the exit status. A usage error goes to standard error instead
 * and gives kExitUsage whatever becomes of the write. Nothing is kept between calls: the texts
 * come from the constants below and the arguments.
 */
#include "cli_usage.h"

#include <algorithm>
#include <string>

#include "cli_options.h"
#include "os_console.h"
#include "os_file.h"
#include "os_write_all.h"

namespace {

// Starts the version line and the error lines; kHelpLines spells the name out by itself, so a
// change of name has to be made in both places.
constexpr std::string_view kProgramName = "mkzotidx";
// The macro must already be defined where this is compiled, as text that a string_view can be made
// from at compile time; no default is given here.
constexpr std::string_view kVersion = MKZOTIDX_VERSION;

constexpr std::string_view kCopyright = MKZOTIDX_COPYRIGHT;

// Named apart from the other lines because write_help looks for this very text to know where the
// "/?" line goes. It must stand in kHelpLines exactly once, or that line would be missing or
// doubled.
constexpr std::string_view kHelpOption = "  --help     print this help and exit";
// Where "/?" is --help, the line after kHelpOption says so.
constexpr std::string_view kSlashQuestionOption = "  /?         the same as --help";

// Every line stays under 80 columns, so that a terminal of 80 wraps none.
constexpr std::string_view kHelpLines[] = {
    "Usage: mkzotidx [--check | --help | --version]",
    "       mkzotidx --check [-Wno-KIND]... [--baseline=FILE|--write-baseline=FILE]",
    "",
    "Builds the lookup index of the Shift-JIS reference manual ZOTK41.MAN, found in",
    "the directory that the environment variable MAN names, and writes it beside",
    "the manual as ZOTKMAN.IDX. It reports on standard error how many headwords it",
    "found.",
    "",
    "Options:",
    "  --check    report what the index would lose or hide, one finding a line on",
    "             standard output, and the count of each kind on standard error;",
    "             write nothing beside the manual",
    kHelpOption,
    "  --version  print the version and exit",
    "Switches of --check, any number of -Wno-KIND and one of the others:",
    "  -Wno-KIND  leave out the findings of a kind, named as in the brackets that",
    "             end a finding (-Wno-summary-cut)",
    "  --baseline=FILE",
    "             leave out the findings that FILE accepts; an entry of FILE that",
    "             no longer matches a finding is told as a note",
    "  --write-baseline=FILE",
    "             write every finding of the manual to FILE, sorted, one a line,",
    "             and take them all as accepted",
    "",
    "Environment:",
    "  MAN  the directory of the manual and of the index (the name in upper case)",
    "  LC_ALL, LC_CTYPE, LANG",
    "       on POSIX, the first that is set and not empty: messages in UTF-8 when it",
    "       names UTF-8, in Shift-JIS otherwise (on Windows, the console decides)",
    "  MKZOTIDX_THREADS",
    "       at most this many threads scan a manual of 2 MiB or more (by default one",
    "       per processor, at most 8); 1 scans it in a single stream",
    "",
    "Files, in that directory:",
    "  ZOTK41.MAN   the manual, read",
    "  ZOTKMAN.IDX  the index, created or rewritten",
    "",
    "Exit status:",
    "  0    the index was written whole and is on the disk",
    "  1    MAN is not set, or the manual cannot be opened",
    "  2    the index cannot be opened for writing",
    "  64   an argument it does not take; nothing is touched",
    "  255  the index could not be made whole; the old one is kept as it was",
    "With --check:",
    "  0    nothing to report but notes",
    "  1    warnings, on standard output (a stale or missing index among them)",
    "  2    the manual could not be checked: MAN is not set, the manual is missing",
    "       or unreadable, a read failed, the report could not be written, or the",
    "       baseline could not be read or written",
    "  3    the only warning left is that the index is stale or missing",
    "  64   an argument it does not take, or a kind no finding has",
    "",
    "See mkzotidx(1). Report bugs to whoever gave you mkzotidx, the maintainer of",
    "its package or the mkzotidx authors, with the command and the manual that",
    "show them.",
};

// After the first line, which scripts parse, the copyright and the licence, as GNU tools do.
constexpr std::string_view kLicenceLines[] = {
    "License ISC: you may use, copy, modify and distribute it, with or",
    "without fee. There is NO WARRANTY, to the extent permitted by law.",
};

constexpr std::string_view kOutputLost = ": write error on standard output";

// The line end is the platform's, CR LF on Windows, and has to be in the text itself, since
// standard output in binary mode adds no CR.
std::string line(std::string_view text) {
  return std::string(text) + std::string(kConsoleLineEnd);
}

// The line that tells of a failure is made before anything is written and handed over with the
// text; a failed delivery turns the status from 0 into 1.
int write_standard_output(const FileOps& ops, const std::string& text) {
  std::string lost = line(std::string(kProgramName) + std::string(kOutputLost));
  return deliver_standard_output(ops, text, lost) ? kExitSuccess : kExitOutputLost;
}

}  // namespace

// Lines are compared by content, so the "/?" line follows kHelpOption wherever that is moved in
// the table, and only where "/?" is taken as help.
int write_help(const FileOps& ops) {
  std::string text;
  for (std::string_view help_line : kHelpLines) {
    text += line(help_line);
    if (kSlashQuestionIsHelp && help_line == kHelpOption) text += line(kSlashQuestionOption);
  }
  return write_standard_output(ops, text);
}

int write_version(const FileOps& ops) {
  std::string text = line(std::string(kProgramName) + " " + std::string(kVersion));
  text += line(kCopyright);
  for (std::string_view licence_line : kLicenceLines) text += line(licence_line);
  return write_standard_output(ops, text);
}

// For "-Wno-foo" with kUnknownKind the line reads: mkzotidx: no kind of finding is named 'foo' in
// '-Wno-foo'; see 'mkzotidx --help'.
int write_usage_error(const FileOps& ops, std::string_view argument, UsageProblem problem) {
  // Appended piece by piece: GCC 12 warns falsely about a sum that starts with a literal.
  const std::string quoted = std::string("'").append(argument).append("'");
  std::string text = std::string(kProgramName).append(": ");
  // Each case adds only the middle of the sentence. A new UsageProblem needs its own case here, or
  // the line would name no reason.
  switch (problem) {
    case UsageProblem::kUnexpected:
      text.append("unexpected argument ").append(quoted);
      break;
    case UsageProblem::kUnknownKind:
      // substr throws when its start lies past the end, so the start is capped at the argument's
      // size: an argument shorter than the five bytes of kDisableKind gives an empty name instead.
      text.append("no kind of finding is named '")
          .append(argument.substr(std::min(argument.size(), kDisableKind.size())))
          .append("' in ")
          .append(quoted);
      break;
    // parse_options passes the first such switch of the command line here, and only after every
    // argument was read, since --check may come after its switches.
    case UsageProblem::kCheckOnly:
      text.append(quoted).append(" is a switch of --check");
      break;
  }
  text = line(text.append("; see '").append(kProgramName).append(" --help'"));
  // The result is not looked at: standard error is where a failure would be told, and the exit
  // status reports the bad command line anyway.
  write_all(ops, kStandardError, text.data(), text.size());
  return kExitUsage;
}
