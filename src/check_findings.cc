/*
 * Turns a finding into the one console line a user reads. A constant table holds, for each kind,
 * its fixed text, its bracketed name and three flags, and compile-time checks tie that table to
 * the enum and to the format's limits. The small queries are plain lookups by the kind's number,
 * and the two formatters build on them: one for a finding with a place in the manual, one for a
 * finding about a whole file. There is no mutable state, so calls may come in any order.
 */
#include "check_findings.h"

#include <array>
#include <cstddef>

#include "format.h"
#include "format_entry.h"
#include "os_console.h"
#include "os_text_convert.h"

namespace {

// The texts below say these limits in words; a change of one must change its text too.
static_assert(kNameSize - 1 == 16 && kSummarySize - 1 == 39 && kTableSize == 500);
// The texts often give the first number past the limit: 50 headwords in a block is written "this
// is number 51", and 1023 bytes of names text "this is byte 1024". Both figures must move with the
// constant.
static_assert(kBlockHeadwords == 50 && kNamesTextMax == 1023 && kFirstNegativeLine == 32768);
// A line read's size counts its LF, hence the minus one: 79 bytes of text fit before it.
static_assert(kLineReadBytes - 1 == 79 && kLineNumbers == 65536);

// One row of the table. The views point at string literals, so what the lookups return stays valid
// for the whole run.
struct KindText {
  FindingKind kind;
  std::string_view name;
  std::string_view text;
  // The text must then end in "line", because format_finding puts a space and the second line's
  // number straight after it.
  bool other_line;
  // format_finding adds ": " and the finding's quoted bytes after the text, and after the second
  // line's number where there is one.
  bool quoted;
  // Selects the "note: " prefix in place of "warning: "; only kLineNumbersWrap sets it.
  bool note;
};

// In the order of FindingKind.
constexpr std::array kKindTexts = {
    KindText{FindingKind::kHeadwordCut, "headword-cut", "headword longer than 16 bytes, cut", false,
             true, false},
    KindText{FindingKind::kCutCollision, "cut-collision",
             "headword cut to the same 16 bytes as the one on line", true, true, false},
    KindText{FindingKind::kSummaryCut, "summary-cut", "summary longer than 39 bytes, cut", false,
             false, false},
    KindText{FindingKind::kNoHyphen, "no-hyphen", "no hyphen-minus after the headwords: no summary",
             false, false, false},
    KindText{FindingKind::kEmptyHeadword, "empty-headword",
             "empty headword: a space or a comma where a headword starts", false, false, false},
    KindText{FindingKind::kNoHeadword, "no-headword",
             "no headword before the hyphen-minus: the block makes no record", false, false, false},
    KindText{FindingKind::kNearMarker, "marker-off",
             "entry marker one byte off its place at bytes 2-3: no entry block", false, false,
             false},
    KindText{FindingKind::kMissedMarker, "marker-in-block",
             "entry marker inside an entry block: not recognised", false, false, false},
    KindText{FindingKind::kMissedHeader, "header-in-block",
             "header line inside an entry block: not recognised, no page starts here", false, false,
             false},
    KindText{FindingKind::kBeforeFirstHeader, "before-first-header",
             "entry block before the first header line: its page starts at line -2", false, false,
             false},
    KindText{FindingKind::kDuplicate, "duplicate",
             "headword also on another page; lookups find the one on line", true, true, false},
    KindText{FindingKind::kLineNumbersWrap, "line-numbers-wrap",
             "line read 32768: the index's line numbers turn negative from here", false, false,
             true},
    KindText{FindingKind::kTooManyHeadwords, "too-many-headwords",
             "headword number 501: the index's readers expect at most 500", false, true, false},
    KindText{FindingKind::kTooManyInBlock, "block-too-large",
             "more than 50 headwords in one entry block: this is number 51", false, false, false},
    KindText{FindingKind::kNamesTooLong, "names-too-long",
             "names text longer than 1023 bytes: this is byte 1024", false, false, false},
    KindText{FindingKind::kEndOfText, "end-of-text",
             "byte 0x1A ends the manual here: the rest is not read", false, false, false},
    KindText{FindingKind::kNulInNames, "nul-in-names",
             "NUL byte in a names line: its text ends before it", false, false, false},
    KindText{FindingKind::kNoSpaceAfterHyphen, "no-space-after-hyphen",
             "no space after the hyphen-minus: the summary loses its first byte", false, false,
             false},
    KindText{FindingKind::kHyphenInHeadword, "hyphen-in-headword",
             "hyphen-minus inside a headword: the headwords end here and the rest goes to the "
             "summary",
             false, true, false},
    KindText{FindingKind::kDashForHyphen, "dash-for-hyphen",
             "no hyphen-minus after the headwords: a dash stands in its place, taken as a "
             "headword",
             false, true, false},
    KindText{FindingKind::kNamesLineCut, "names-line-cut",
             "names line longer than 79 bytes: the line read ends here, and the headwords from "
             "here, the hyphen-minus and the summary are lost",
             false, false, false},
    KindText{FindingKind::kHeadwordsLineCut, "headwords-line-cut",
             "names line longer than 79 bytes: the line read ends here, and the headwords lose "
             "this byte and the next line read's first four",
             false, false, false},
    KindText{FindingKind::kSummaryLineCut, "summary-line-cut",
             "names line longer than 79 bytes: the line read ends here, and the summary loses its "
             "bytes from here",
             false, false, false},
    KindText{FindingKind::kSplitCharacter, "split-character",
             "the line read ends inside a double-byte character: the index keeps its first byte "
             "alone",
             false, false, false},
    KindText{FindingKind::kSplitCharacterJoined, "split-character-joined",
             "the line read ends inside a double-byte character: the index pairs its first byte "
             "with the continuation line's fifth byte",
             false, false, false},
    KindText{FindingKind::kControlInHeadword, "control-in-headword",
             "control byte in a headword: the index keeps it as part of the headword", false, true,
             false},
    KindText{
        FindingKind::kLineNumbersRepeat, "line-numbers-repeat",
        "more than 65536 line reads: this page's line numbers repeat those of the page on line",
        true, false, false},
    KindText{FindingKind::kStaleIndex, "stale-index",
             "the index is out of date: a run would change it", false, false, false},
    KindText{FindingKind::kIndexNotRegular, "index-not-regular",
             "the index is not a regular file: the check does not open it", false, false, false},
    KindText{FindingKind::kIndexNotWritable, "index-not-writable",
             "a run could not write the index", false, false, false},
};

// Proves that row k describes the kind numbered k, which lets kind_text index without a search. If
// the kSummaryCut row were dropped, kNoHyphen, number 3, would stand at index 2 and the build
// would stop.
constexpr bool in_kind_order() {
  for (size_t k = 0; k < kKindTexts.size(); ++k)
    if (static_cast<size_t>(kKindTexts[k].kind) != k) return false;
  return true;
}
static_assert(in_kind_order());
// The order check walks only the rows present, so a row missing at the very end would pass it. The
// array's size is deduced from its rows, so comparing it with kKindCount catches that case.
static_assert(kKindTexts.size() == static_cast<size_t>(FindingKind::kKindCount));

// The index is not checked at run time: kind must be a real kind, never kKindCount, which is one
// past the last row.
const KindText& kind_text(FindingKind kind) {
  return kKindTexts[static_cast<size_t>(kind)];
}

constexpr std::string_view kWarning = "warning: ";
constexpr std::string_view kNote = "note: ";

// Ends the message, line end included, for both formatters; their callers get a complete line.
void append_name(std::string& out, FindingKind kind) {
  out += " [";
  out += finding_name(kind);
  out += ']';
  out += kConsoleLineEnd;
}

}  // namespace

std::string_view finding_text(FindingKind kind) {
  return kind_text(kind).text;
}

std::string_view finding_name(FindingKind kind) {
  return kind_text(kind).name;
}

bool names_other_line(FindingKind kind) {
  return kind_text(kind).other_line;
}

bool quotes_text(FindingKind kind) {
  return kind_text(kind).quoted;
}

bool is_note(FindingKind kind) {
  return kind_text(kind).note;
}

// Compares whole names exactly, case included, and without the brackets. When no row matches, kind
// keeps the value the caller gave it.
bool finding_kind_named(std::string_view name, FindingKind& kind) {
  for (const KindText& text : kKindTexts)
    if (text.name == name) {
      kind = text.kind;
      return true;
    }
  return false;
}

std::string format_finding(std::string_view path, const FindingPlace& place, const Finding& finding,
                           MessageEncoding encoding) {
  std::string out(path);
  out += ':';
  out += std::to_string(place.line);
  out += ':';
  out += std::to_string(place.column);
  out += ": ";
  out += is_note(finding.kind) ? kNote : kWarning;
  out += finding_text(finding.kind);
  if (names_other_line(finding.kind)) {
    out += ' ';
    out += std::to_string(place.other_line);
  }
  if (quotes_text(finding.kind)) {
    out += ": ";
    // Only the quoted bytes are converted; the path goes out as it was given.
    if (encoding == MessageEncoding::kUtf8)
      out += shift_jis_to_utf8(finding.quoted);
    else
      out += finding.quoted;
  }
  append_name(out, finding.kind);
  return out;
}

// Looks at neither the second-line flag nor the quoting flag, so it suits kinds whose text is
// complete by itself, such as kStaleIndex.
std::string format_file_finding(std::string_view path, FindingKind kind, std::string_view why) {
  std::string out(path);
  out += ": ";
  out += is_note(kind) ? kNote : kWarning;
  out += finding_text(kind);
  // With no reason given, the colon is left out too, and the name follows the text directly.
  if (!why.empty()) {
    out += ": ";
    out += why;
  }
  append_name(out, kind);
  return out;
}
