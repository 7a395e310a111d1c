/*
 * Checks, byte for byte, the text that format_finding and format_file_finding make of a finding,
 * and the names that finding_name gives. One table drives the first test: each row is made into a
 * Finding and compared with the complete output line, LF included. The second test walks the whole
 * FindingKind enumeration.
 */
#include "check_findings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace {

TEST(FormatFinding, TheFormEditorsRead) {
  using K = FindingKind;
  const MessageEncoding sjis = MessageEncoding::kShiftJis, utf8 = MessageEncoding::kUtf8;
  // The finding's text is a view, made a Finding in the loop: an array of strings in a table
  // draws a false "maybe uninitialized" from g++ 12 at -O3.
  const struct {
    FindingPlace place;
    LineRead line;
    FindingKind kind;
    std::string_view quoted;
    LineRead other;
    // The same bytes 82 A0 come out unchanged under sjis and as E3 81 82 under utf8.
    MessageEncoding encoding;
    std::string_view expected;
  } cases[] = {
      {{12, 40, 0},
       0,
       K::kSummaryCut,
       {},
       0,
       sjis,
       "m/ZOTK41.MAN:12:40: warning: summary longer than 39 bytes, cut [summary-cut]\n"},
      {{3, 21, 0},
       0,
       K::kHeadwordCut,
       "\x82\xA0x",
       0,
       sjis,
       "m/ZOTK41.MAN:3:21: warning: headword longer than 16 bytes, cut: \x82\xA0x "
       "[headword-cut]\n"},
      {{3, 21, 0},
       0,
       K::kHeadwordCut,
       "\x82\xA0x",
       0,
       utf8,
       "m/ZOTK41.MAN:3:21: warning: headword longer than 16 bytes, cut: \xE3\x81\x82x "
       "[headword-cut]\n"},
      {{40, 5, 7},
       0,
       K::kDuplicate,
       "b",
       9,
       sjis,
       "m/ZOTK41.MAN:40:5: warning: headword also on another page; lookups find the one on line "
       "7: b [duplicate]\n"},
      {{32767, 1, 0},
       32768,
       K::kLineNumbersWrap,
       {},
       0,
       sjis,
       "m/ZOTK41.MAN:32767:1: note: line read 32768: the index's line numbers turn negative from "
       "here [line-numbers-wrap]\n"},
  };
  for (const auto& c : cases) {
    const Finding finding{c.line, c.kind, std::string(c.quoted), c.other};
    EXPECT_EQ(format_finding("m/ZOTK41.MAN", c.place, finding, c.encoding), c.expected);
  }
  EXPECT_EQ(format_file_finding("m/ZOTKMAN.IDX", K::kStaleIndex),
            "m/ZOTKMAN.IDX: warning: the index is out of date: a run would change it "
            "[stale-index]\n");
}

TEST(FindingNames, EachKindHasItsOwnShortName) {
  std::set<std::string_view> names;
  // Counts on the kinds being numbered from 0 up to kKindCount; a kind added before kKindCount is
  // covered with no change here.
  for (int k = 0; k < static_cast<int>(FindingKind::kKindCount); ++k) {
    std::string_view name = finding_name(static_cast<FindingKind>(k));
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), name.npos) << name;
  }
}

}  // namespace
