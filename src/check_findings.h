// What --check reports: the kinds of finding, their fixed texts and names, and the form of a
// finding line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "format_messages.h"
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
  kHyphenInHeadword,
  kDashForHyphen,
  kNamesLineCut,
  kHeadwordsLineCut,
  kSummaryLineCut,
  kSplitCharacter,
  kSplitCharacterJoined,
  kControlInHeadword,
  kLineNumbersRepeat,
  kStaleIndex,
  kIndexNotRegular,
  kIndexNotWritable,
  // Not a kind: one past the last, so that a kind added before it is counted.
  kKindCount,
};

// Where a finding stands once the manual has been read again: at the end of its text.
inline constexpr LineRead kAtEnd = std::numeric_limits<LineRead>::max();

struct Finding {
  LineRead line;  // the line read it is about, or kAtEnd
  FindingKind kind;
  std::string quoted;  // manual text it shows, as the manual holds it; empty for most kinds
  LineRead other = 0;  // the other line of the kinds that name two
  size_t offset = 0;   // in the line read, as the scan sees it (no CR): the byte it is about
};

// A finding's place in the file as an editor counts it, both from 1; columns count bytes.
struct FindingPlace {
  uint64_t line;
  uint64_t column;
  uint64_t other_line;  // for the kinds that name a second line
};

// The fixed English text of a kind; those that name a second line end in "line".
std::string_view finding_text(FindingKind kind);
// The short fixed name shown in brackets at the end of the line, for grep and editors.
std::string_view finding_name(FindingKind kind);
bool names_other_line(FindingKind kind);
bool quotes_text(FindingKind kind);
// A note tells a fact of the index's format: it is printed but does not make the check fail.
bool is_note(FindingKind kind);
// The kind whose bracketed name is `name`; false for a name no kind has.
bool finding_kind_named(std::string_view name, FindingKind& kind);

// "PATH:12:5: warning: TEXT[ 7][: quoted] [name]" and the console's line end. Quoted manual
// text is converted to UTF-8 when the messages are; otherwise it is the manual's own bytes.
std::string format_finding(std::string_view path, const FindingPlace& place, const Finding& finding,
                           MessageEncoding encoding);
// A finding about a whole file: "PATH: warning: TEXT [name]".
std::string format_file_finding(std::string_view path, FindingKind kind, std::string_view why = {});
