#include "check_findings.h"

#include <array>
#include <cstddef>

#include "console.h"

namespace {

struct KindText {
  FindingKind kind;
  std::string_view text;
  bool other_line;
  bool headword;
};

// In the order of FindingKind.
constexpr std::array kKindTexts = {
    KindText{FindingKind::kHeadwordCut, "headword longer than 16 bytes, cut", false, true},
    KindText{FindingKind::kCutCollision, "headword cut to the same 16 bytes as the one on line",
             true, true},
    KindText{FindingKind::kSummaryCut, "summary longer than 39 bytes, cut", false, false},
    KindText{FindingKind::kNoHyphen, "no hyphen-minus after the headwords: no summary", false,
             false},
    KindText{FindingKind::kEmptyHeadword,
             "empty headword: a space or a comma where a headword starts", false, false},
    KindText{FindingKind::kNoHeadword,
             "no headword before the hyphen-minus: the block makes no record", false, false},
    KindText{FindingKind::kNearMarker,
             "entry marker one byte off its place at bytes 2-3: no entry block", false, false},
    KindText{FindingKind::kMissedMarker, "entry marker inside an entry block: not recognised",
             false, false},
    KindText{FindingKind::kMissedHeader,
             "header line inside an entry block: not recognised, no page starts here", false,
             false},
    KindText{FindingKind::kBeforeFirstHeader,
             "entry block before the first header line: its page starts at line -2", false, false},
    KindText{FindingKind::kDuplicate, "headword also on another page; lookups find the one on line",
             true, true},
    KindText{FindingKind::kLineNumbersWrap,
             "line read 32768: the index's line numbers turn negative from here", false, false},
    KindText{FindingKind::kTooManyHeadwords,
             "headword number 501: the index's readers expect at most 500", false, true},
    KindText{FindingKind::kTooManyInBlock, "more than 50 headwords in one entry block", false,
             false},
    KindText{FindingKind::kNamesTooLong, "names text longer than 1023 bytes", false, false},
    KindText{FindingKind::kEndOfText, "byte 0x1A ends the manual here: the rest is not read", false,
             false},
    KindText{FindingKind::kNulInNames, "NUL byte in a names line: its text ends before it", false,
             false},
    KindText{FindingKind::kNoSpaceAfterHyphen,
             "no space after the hyphen-minus: the summary loses its first byte", false, false},
};

constexpr bool in_kind_order() {
  for (size_t k = 0; k < kKindTexts.size(); ++k)
    if (static_cast<size_t>(kKindTexts[k].kind) != k) return false;
  return true;
}
static_assert(in_kind_order());
static_assert(kKindTexts.size() == static_cast<size_t>(FindingKind::kNoSpaceAfterHyphen) + 1);

const KindText& kind_text(FindingKind kind) {
  return kKindTexts[static_cast<size_t>(kind)];
}

}  // namespace

std::string_view finding_text(FindingKind kind) {
  return kind_text(kind).text;
}

bool names_other_line(FindingKind kind) {
  return kind_text(kind).other_line;
}

bool names_headword(FindingKind kind) {
  return kind_text(kind).headword;
}

std::string format_finding(std::string_view file_name, uint64_t line, const Finding& finding,
                           uint64_t other_line) {
  std::string out(file_name);
  out += ':';
  out += std::to_string(line);
  out += ": warning: ";
  out += finding_text(finding.kind);
  if (names_other_line(finding.kind)) {
    out += ' ';
    out += std::to_string(other_line);
  }
  if (names_headword(finding.kind)) {
    out += ": ";
    out += finding.headword;
  }
  out += kConsoleLineEnd;
  return out;
}
