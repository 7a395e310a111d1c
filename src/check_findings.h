// What --check reports: the kinds of finding, their fixed texts and the form of a finding line.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "scan_observer.h"

enum class FindingKind {
  kHeadwordCut,
  kCutCollision,
  kSummaryCut,
  kNoHyphen,
  kEmptyHeadword,
  kNoHeadword,
  kNearMarker,
  kMissedMarker,
  kMissedHeader,
  kBeforeFirstHeader,
  kDuplicate,
  kLineNumbersWrap,
  kTooManyHeadwords,
  kTooManyInBlock,
  kNamesTooLong,
  kEndOfText,
  kNulInNames,
  kNoSpaceAfterHyphen,
};

// Where a finding stands once the manual has been read again: at the end of its text.
inline constexpr LineRead kAtEnd = std::numeric_limits<LineRead>::max();

struct Finding {
  LineRead line;  // the line read it is about, or kAtEnd
  FindingKind kind;
  std::string headword;  // as the manual holds it; empty for the kinds that name none
  LineRead other = 0;    // the other line of the kinds that name two
};

// The fixed English text of a kind; those that name a second line end in "line".
std::string_view finding_text(FindingKind kind);
bool names_other_line(FindingKind kind);
bool names_headword(FindingKind kind);

// "ZOTK41.MAN:12: warning: TEXT[ 7][: headword]" and an LF, with physical lines from 1.
std::string format_finding(std::string_view file_name, uint64_t line, const Finding& finding,
                           uint64_t other_line);
