/*
 * Runs a manual held in a string through the scan with a ManualCheck as observer and compares the
 * findings with a written list. check and check_read_as scan the bytes, hand the resulting table
 * to finish, and turn the findings into Found values. Lines are still line reads counted from 0
 * here, because the manual is not read a second time to place them. Two tables hold the small
 * cases; later tests build manuals that sit exactly at a limit and one step past it. Expected
 * lists are complete, so an extra finding fails a case as a missing one does.
 */
#include "check_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "check_findings.h"
#include "format_entry.h"
#include "scan_support.h"
#include "test_support.h"

namespace {

const std::string& kMarker = kMarkerText;

// Gives each line an LF, so a line's index in the vector is also its line read while the lines
// before it are short: in {"ZOT", kMarker, "", "    a - s"} the names line is 3.
std::string manual_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// What ManualCheck finds, as line reads, before the manual is read again.
struct Found {
  LineRead line;
  FindingKind kind;
  // The quoted text, not always a headword: a dash finding holds the two dash bytes, and a control
  // byte is spelled out, so a tab before beta reads \x09beta. Empty where nothing is quoted.
  std::string headword;
  // The other line read of a pair, as in a duplicate or a cut collision. It is 0 where there is
  // none, though 0 can also be a real line read.
  LineRead other;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << "{" << f.line << ", " << finding_text(f.kind) << ", \"" << f.headword << "\", "
            << f.other << "}";
}

std::vector<Found> check(const std::string& bytes) {
  ManualCheck observer;
  ScanResult scanned = scan_bytes(bytes, kNever, &observer);
  // finish takes the table that the scan returns, so it can only come after the scan, and the
  // findings are read after both.
  observer.finish(scanned.table);
  std::vector<Found> found;
  for (const Finding& f : observer.findings()) found.push_back({f.line, f.kind, f.quoted, f.other});
  return found;
}

struct CheckCase {
  const char* what;
  std::vector<std::string> lines;
  std::vector<Found> found;
};

TEST(ManualCheck, FindsWhatTheScanDecided) {
  const std::string x17(17, 'x'), y17 = std::string(16, 'x') + "y";
  using K = FindingKind;
  const CheckCase cases[] = {
      {"a clean page", {"ZOT", kMarker, "", "    alpha, beta - letters", ""}, {}},
      {"before the first header",
       {"", kMarker, "", "    alpha - letters", ""},
       {{1, K::kBeforeFirstHeader, "", 0}}},
      {"a cut headword on a continuation line",
       {"ZOT", kMarker, "", "    alpha,", "    " + x17 + " - s", ""},
       {{4, K::kHeadwordCut, x17, 0}}},
      {"two headwords one after the cut",
       {"ZOT", kMarker, "", "    " + x17.substr(1) + ", " + x17 + " - s", ""},
       {{3, K::kHeadwordCut, x17, 0}, {3, K::kCutCollision, x17, 3}}},
      {"each pairs with the first before it that differs",
       {"ZOT", kMarker, "", "    " + x17 + ",", "    " + y17 + ",", "    " + x17 + " - s", ""},
       {{3, K::kHeadwordCut, x17, 0},
        {4, K::kHeadwordCut, y17, 0},
        {5, K::kHeadwordCut, x17, 0},
        {4, K::kCutCollision, y17, 3},
        {5, K::kCutCollision, x17, 4}}},
      {"a cut summary where it starts",
       {"ZOT", kMarker, "", "    alpha -", "     " + std::string(40, 's'), ""},
       {{4, K::kSummaryCut, "", 0}}},
      {"no hyphen, told on the names line",
       {"ZOT", kMarker, "", "    alpha", ""},
       {{3, K::kNoHyphen, "", 0}}},
      {"a names text of four bytes", {"ZOT", kMarker, "", "    ", ""}, {{3, K::kNoHyphen, "", 0}}},
      {"the file ends before the names line", {"ZOT", kMarker}, {{1, K::kNoHyphen, "", 0}}},
      {"no headword", {"ZOT", kMarker, "", "    - s", ""}, {{3, K::kNoHeadword, "", 0}}},
      {"an empty headword",
       {"ZOT", kMarker, "", "    , b - s", ""},
       {{3, K::kEmptyHeadword, "", 0}}},
      {"separators after a headword make none",
       {"ZOT", kMarker, "", "    a,", "    , b - s", ""},
       {}},
      {"no space after the hyphen",
       {"ZOT", kMarker, "", "    a -", "    xs", ""},
       {{4, K::kNoSpaceAfterHyphen, "", 0}}},
      {"a hyphen at the very end has no byte after it", {"ZOT", kMarker, "", "    a -", ""}, {}},
      {"marker one byte early and late, each before a names line",
       {"ZOT", " \x96\xBC\x91\x4F", "", "    a, b - s", "   \x96\xBC\x91\x4F", "", "    c,",
        "x\x96\xBC", "", "    d - s"},
       {{1, K::kNearMarker, "", 0}, {4, K::kNearMarker, "", 0}, {7, K::kNearMarker, "", 0}}},
      {"a sub-heading of the body text one byte off is not told",
       {"ZOT", "   \x96\xBC\x91\x4F\x82\xCC", "", "    body text - with a hyphen", "   \x96\xBC",
        "", "    two, words", " \x96\xBC", "", "ZOT    a - s", "   \x96\xBC", "    a - s", "",
        " \x96\xBC", "", "    -x"},
       {}},
      {"the names line after a marker one byte off: a headword, then a hyphen-minus on it",
       {"ZOT", " \x96\xBC", "", "    alpha- s"},
       {{1, K::kNearMarker, "", 0}}},
      {"the line after a marker one byte off: no names line starts with a separator, nor ends "
       "in a space",
       {"ZOT", " \x96\xBC", "", "    , a - s", "   \x96\xBC", "", "    words "},
       {}},
      {"a trail byte before it is no marker",
       {"ZOT", "\x82\x96\xBC", "", "    a - s", "ab\x82\x96\xBC", "", "    a - s"},
       {}},
      {"marker and header in every line of a block",
       {"ZOT", kMarker, kMarker, "ZOT in names - s", kMarker, "ZOT ends it"},
       {{2, K::kMissedMarker, "", 0},
        {3, K::kMissedHeader, "", 0},
        {4, K::kMissedMarker, "", 0},
        {5, K::kMissedHeader, "", 0}}},
      {"an entry marker as the block-ending line",
       {"ZOT", kMarker, "", "    a - s", "xx\x96\xBC"},
       {{4, K::kMissedMarker, "", 0}}},
      {"the same headword on two pages",
       {"ZOT", kMarker, "", "    b, a - s", "", "ZOT", kMarker, "", "    b - t", ""},
       {{8, K::kDuplicate, "b", 3}}},
      {"the same headword twice on one page",
       {"ZOT", kMarker, "", "    b - s", "", kMarker, "", "    b - t", ""},
       {}},
      {"empty headwords on two pages are no same headword",
       {"ZOT", kMarker, "", "    , a - s", "", "ZOT", kMarker, "", "    , b - t", ""},
       {{3, K::kEmptyHeadword, "", 0}, {8, K::kEmptyHeadword, "", 0}}},
      {"a hyphen-minus inside a headword, told once for all it causes",
       {"ZOT", kMarker, "", "    zotk-file - " + std::string(40, 's'), "", "ZOT", kMarker, "",
        "    x, zotk-install, y - t", ""},
       {{3, K::kHyphenInHeadword, "zotk-file", 0}, {8, K::kHyphenInHeadword, "zotk-install", 0}}},
      {"a hyphen-minus that starts a continuation line ends the headwords as meant",
       {"ZOT", kMarker, "", "    abc", "    - s", ""},
       {}},
      {"a hyphen-minus that starts a continuation line, no space after it",
       {"ZOT", kMarker, "", "    abc", "    -s", ""},
       {{4, K::kNoSpaceAfterHyphen, "", 0}}},
      {"a hyphen-minus needs no space before it", {"ZOT", kMarker, "", "    alpha- first", ""}, {}},
      {"a hyphen-minus after a separator is the end of the headwords",
       {"ZOT", kMarker, "", "    a -x", ""},
       {{3, K::kNoSpaceAfterHyphen, "", 0}}},
      {"a dash where the hyphen-minus belongs, told once for all it causes",
       {"ZOT", kMarker, "", "    zot_a \x81\x5C a_summary_word_far_too_long", "", "ZOT", kMarker,
        "", "    zot_b,", "     \x81\x5D a_summary_word_far_too_long", ""},
       {{3, K::kDashForHyphen, "\x81\x5C", 0}, {9, K::kDashForHyphen, "\x81\x5D", 0}}},
      {"a dash before the hyphen-minus comes first",
       {"ZOT", kMarker, "", "    zot_a \x81\x7C zotk-file - s", ""},
       {{3, K::kDashForHyphen, "\x81\x7C", 0}}},
      {"no hyphen: the headwords end at the first gap without a comma, told once",
       {"ZOT", kMarker, "", "    a, b summary_words_far_too_long text", "", "ZOT", kMarker, "",
        "    body text_on_a_page", "    text", ""},
       {{3, K::kNoHyphen, "", 0}, {8, K::kNoHyphen, "", 0}}},
      {"no hyphen after headwords alone, told at the end",
       {"ZOT", kMarker, "", "    a, b,", "    c", ""},
       {{4, K::kNoHyphen, "", 0}}},
      {"a dash inside a headword is part of it",
       {"ZOT", kMarker, "",
        "    zot\x81\x5C"
        "a - s",
        ""},
       {}},
      {"a dash in the summary is part of it", {"ZOT", kMarker, "", "    a - s \x81\x5C t", ""}, {}},
      {"a space at the end of a names line before a continuation is no missing hyphen-minus",
       {"ZOT", kMarker, "", "    a, b ", "    c", ""},
       {{4, K::kNoHyphen, "", 0}}},
      {"the duplicate a reported fault made is not told again, found first",
       {"ZOT", kMarker, "", "    zotk - s", "", "ZOT", kMarker, "", "    zotk-file - t", ""},
       {{8, K::kHyphenInHeadword, "zotk-file", 0}}},
      {"the duplicate a reported fault made is not told again, found second",
       {"ZOT", kMarker, "", "    zotk-file - t", "", "ZOT", kMarker, "", "    zotk - s", ""},
       {{3, K::kHyphenInHeadword, "zotk-file", 0}}},
      {"the cut collision a reported fault made is not told again",
       {"ZOT", kMarker, "", "    zot_a \x81\x5C a_summary_word_far_too_long", "", kMarker, "",
        "    a_summary_word_fxx - s", ""},
       {{3, K::kDashForHyphen, "\x81\x5C", 0}, {7, K::kHeadwordCut, "a_summary_word_fxx", 0}}},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(check(manual_of(c.lines)), c.found);
  }
}

// Does what check does, with setup choosing how the bytes arrive, so that one manual can be
// scanned in different reads. Each call makes its own ManualCheck, so no findings carry over from
// one setup to the next.
std::vector<Found> check_read_as(const std::string& bytes, const StreamSetup& setup) {
  ManualCheck observer;
  ScanResult scanned = scan_bytes(bytes, setup, &observer);
  observer.finish(scanned.table);
  std::vector<Found> found;
  for (const Finding& f : observer.findings()) found.push_back({f.line, f.kind, f.quoted, f.other});
  return found;
}

// What the line read of 80 bytes loses of a longer names line is told once, at byte 79 of the
// line, in place of all that follows from it; whether the line went on is the same in the
// block, copied across reads and byte by byte.
TEST(ManualCheck, TellsWhatALineReadLeavesOut) {
  using K = FindingKind;
  // Fourteen headwords of six bytes: "    zot_aa, ..., zot_nn" is 116 bytes.
  std::string list = "    ";
  // Counting headwords from 0, number k starts at offset 4 + 8k: six bytes, then a comma and a
  // space. So the first 66 bytes end after zot_hh, 74 after zot_ii, 75 after its comma, and 79
  // inside zot_jj, which are lengths the cases below cut the list to.
  for (char letter = 'a'; letter <= 'n'; ++letter)
    list.append(letter == 'a' ? "" : ", ").append("zot_").append(2, letter);
  // Eight double-byte characters, so a cut after an odd number of these bytes leaves a lead byte
  // without its trail byte.
  const std::string sixteen = "\x8D\xF5\x88\xF8\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8D\xEC";
  // The names text up to byte `at` of the line, padded with spaces, then the hyphen-minus.
  auto hyphen_at = [&](size_t at) {
    std::string line = list.substr(0, 66);  // "    zot_aa, ..., zot_hh"
    // at counts from 0, so hyphen_at(74) puts the hyphen-minus on byte 75. It must be 66 or more:
    // the subtraction is unsigned, and a smaller value would ask for an enormous string.
    return line + std::string(at - line.size(), ' ') + "- ";
  };
  // Of a longer line, a line read keeps 79 bytes and loses byte 80; the next read begins at byte
  // 81. With hyphen_at(74) the summary starts on byte 77, so three of its bytes are kept: one
  // whole character and the lead byte 88. Where four spaces and more text follow byte 80, the next
  // read is taken as a continuation, and that lead byte is joined to its fifth byte, 8D, which is
  // kSplitCharacterJoined.
  const CheckCase cases[] = {
      {"a line of 79 bytes is whole", {"ZOT", kMarker, "", list.substr(0, 75) + " - s", ""}, {}},
      {"79 bytes and a CR before the LF",
       {"ZOT", kMarker, "", list.substr(0, 75) + " - s\r", ""},
       {}},
      {"the hyphen past byte 79",
       {"ZOT", kMarker, "", list + " - " + sixteen, ""},
       {{3, K::kNamesLineCut, "", 0}}},
      {"the line's rest ends the block, and a continuation after it is lost",
       {"ZOT", kMarker, "", list + ",", "     zot_x - s", ""},
       {{3, K::kNamesLineCut, "", 0}}},
      {"the headwords before the cut are told as ever",
       {"ZOT", kMarker, "", "    " + std::string(17, 'x') + ", " + list.substr(4), ""},
       {{3, K::kNamesLineCut, "", 0}, {3, K::kHeadwordCut, std::string(17, 'x'), 0}}},
      {"the rest of the line begins with a space and goes on as a continuation",
       {"ZOT", kMarker, "", list.substr(0, 79) + "  x, y - s", ""},
       {{3, K::kHeadwordsLineCut, "", 0}}},
      {"the hyphen at byte 75: the summary keeps three bytes, the last a lead byte",
       {"ZOT", kMarker, "", hyphen_at(74) + sixteen, ""},
       {{3, K::kSplitCharacter, "", 0}, {3, K::kSummaryLineCut, "", 0}}},
      {"the summary's lead byte and the fifth byte of the line's rest, a continuation",
       {"ZOT", kMarker, "", hyphen_at(74) + sixteen.substr(0, 4) + "    " + sixteen, ""},
       {{3, K::kSplitCharacterJoined, "", 0}, {3, K::kSummaryLineCut, "", 0}}},
      {"the line's rest a continuation of indentation alone: the lead byte stays alone",
       {"ZOT", kMarker, "", hyphen_at(74) + sixteen.substr(0, 4) + "   ", "    " + sixteen, ""},
       {{3, K::kSplitCharacter, "", 0}, {3, K::kSummaryLineCut, "", 0}}},
      {"a headword's lead byte and the fifth byte of the line's rest",
       {"ZOT", kMarker, "", list.substr(0, 74) + ", \x8D\xF5\x88\xF8    zz - s", ""},
       {{3, K::kHeadwordsLineCut, "", 0}, {3, K::kSplitCharacterJoined, "", 0}}},
      {"38 summary bytes and a double-byte character at the cut: the size cuts it all the same",
       {"ZOT", kMarker, "",
        "    zot_a" + std::string(30, ' ') + "- " + std::string(38, 's') + sixteen, ""},
       {{3, K::kSummaryCut, "", 0}}},
      {"38 summary bytes and a single byte at the cut: the index loses it",
       {"ZOT", kMarker, "",
        "    zot_a" + std::string(30, ' ') + "- " + std::string(38, 's') + "t" + sixteen, ""},
       {{3, K::kSummaryLineCut, "", 0}}},
      {"the hyphen at byte 76: the summary's last character is whole",
       {"ZOT", kMarker, "", hyphen_at(75) + sixteen, ""},
       {{3, K::kSummaryLineCut, "", 0}}},
      {"the hyphen at byte 79: nothing of the summary is kept",
       {"ZOT", kMarker, "", hyphen_at(78) + "summary", ""},
       {{3, K::kSummaryLineCut, "", 0}}},
      {"a summary the index cuts before byte 79 loses nothing more",
       {"ZOT", kMarker, "", "    zot_a - " + std::string(80, 's'), ""},
       {{3, K::kSummaryCut, "", 0}}},
      {"a headword cut inside a double-byte character",
       {"ZOT", kMarker, "", list.substr(0, 74) + ", \x8D\xF5\x88\xF8 - s", ""},
       {{3, K::kNamesLineCut, "", 0}, {3, K::kSplitCharacter, "", 0}}},
      {"a continuation line cut too",
       {"ZOT", kMarker, "", "    zot_a,", list + " - s", ""},
       {{4, K::kNamesLineCut, "", 0}}},
      {"the rest of the line is no header and no marker",
       {"ZOT", kMarker, "", list.substr(0, 80) + "ZOT - s", "ZOT_NEXT", kMarker, "",
        "    zot_b - t", ""},
       {{3, K::kNamesLineCut, "", 0}}},
      {"a dash before the cut is the fault",
       {"ZOT", kMarker, "", "    zot_a \x81\x5C " + std::string(80, 's'), ""},
       {{3, K::kDashForHyphen, "\x81\x5C", 0}}},
      {"a tab in the headword list",
       {"ZOT", kMarker, "", "    alpha,\tbeta - tab", ""},
       {{3, K::kControlInHeadword, "\\x09beta", 0}}},
      {"other control bytes, the first told once per headword",
       {"ZOT", kMarker, "", "    a\x1B[1mb\x7F, c - s", ""},
       {{3, K::kControlInHeadword, "a\\x1B[1mb\\x7F", 0}}},
      {"control bytes in the summary are the summary's",
       {"ZOT", kMarker, "", "    a - s\tt", ""},
       {}},
      {"two headwords that only their cut makes equal, on two pages: no duplicate",
       {"ZOT", kMarker, "", "    aaaaaaaaaaaaaaaa1 - s", "", "ZOT", kMarker, "",
        "    aaaaaaaaaaaaaaaa2 - t", ""},
       {{3, K::kHeadwordCut, "aaaaaaaaaaaaaaaa1", 0},
        {8, K::kHeadwordCut, "aaaaaaaaaaaaaaaa2", 0},
        {8, K::kCutCollision, "aaaaaaaaaaaaaaaa2", 3}}},
      {"the same long headword on two pages is a duplicate",
       {"ZOT", kMarker, "", "    aaaaaaaaaaaaaaaa1 - s", "", "ZOT", kMarker, "",
        "    aaaaaaaaaaaaaaaa1 - t", ""},
       {{3, K::kHeadwordCut, "aaaaaaaaaaaaaaaa1", 0},
        {8, K::kHeadwordCut, "aaaaaaaaaaaaaaaa1", 0},
        {8, K::kDuplicate, "aaaaaaaaaaaaaaaa1", 3}}},
  };
  // Each case runs under all four setups against one expected list: where the reads fall must not
  // change a finding.
  const StreamSetup setups[] = {
      {"in the block"}, {"reads of one byte", 1}, {"reads of 7 bytes", 7}, kBytewise};
  // The cases with 38 summary bytes turn on the limit of 39. The 38 end on byte 79, so byte 80 is
  // the first one lost. A single byte there would have been the 39th, so the line cut is what
  // loses it. A double-byte character would not have fitted in any case, so the summary cut is
  // told instead.
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const StreamSetup& setup : setups)
      EXPECT_EQ(check_read_as(manual_of(c.lines), setup), c.found) << setup.what;
  }
}

// Equal names come out of the exchange sort in an order of their own: b, b, a gives a, then
// the second b, so lookups find the b of the second page.
TEST(ManualCheck, LookupsFindTheFirstInTheIndexOrder) {
  std::string manual = manual_of({"ZOT", kMarker, "", "    b - s", "", "ZOT", kMarker, "",
                                  "    b - t", "", "ZOT", kMarker, "", "    a - u", ""});
  EXPECT_EQ(check(manual), (std::vector<Found>{{3, FindingKind::kDuplicate, "b", 8}}));
}

// count must be at least 1, as the first headword is written on the names line whatever count
// says; the others take a continuation line each. A block is count + 4 line reads: marker, empty
// line, headwords, summary line, empty line.
std::string headword_block(size_t first, size_t count) {
  std::string text = kMarker + "\n\n    h" + std::to_string(first) + ",\n";
  for (size_t i = 1; i < count; ++i) text += "    h" + std::to_string(first + i) + ",\n";
  return text + "    - s\n\n";
}

TEST(ManualCheck, SizesTheReadersWereMadeFor) {
  std::string manual = "ZOT\n" + headword_block(0, 51);
  std::vector<Found> found = check(manual);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (Found{53, FindingKind::kTooManyInBlock, "", 0})) << "at the 51st";
  EXPECT_EQ(check("ZOT\n" + headword_block(0, 50)), std::vector<Found>{});

  manual = "ZOT\n";
  for (size_t i = 0; i < 10; ++i) manual += headword_block(i * 50, 50) + "\n";
  EXPECT_EQ(check(manual), std::vector<Found>{}) << "exactly 500 headwords";
  manual += headword_block(500, 1);
  // One header, ten blocks of 50 + 4 line reads with an empty line after each, then the marker and
  // its empty line: h500 stands on 553.
  LineRead line_of_501st = 1 + 10 * 55 + 2;
  EXPECT_EQ(check(manual),
            (std::vector<Found>{{line_of_501st, FindingKind::kTooManyHeadwords, "h500", 0}}));

  manual = "ZOT\n" + kMarker + "\n\n    a,\n";
  for (int i = 0; i < 14; ++i) manual += "    " + std::string(75, ',') + "\n";
  manual += "    - s\n\n";
  EXPECT_EQ(check(manual), (std::vector<Found>{{17, FindingKind::kNamesTooLong, "", 0}}));

  // A names line of 6 bytes, 13 continuation lines of 75, one of `size`, and "- s".
  auto names_of_size = [](size_t size) {
    std::string text = "ZOT\n" + kMarker + "\n\n    a,\n";
    for (int i = 0; i < 13; ++i) text += "    " + std::string(75, ',') + "\n";
    return text + "    " + std::string(size - 6 - 13 * 75 - 3, ',') + "\n    - s\n\n";
  };
  EXPECT_EQ(check(names_of_size(1023)), std::vector<Found>{}) << "the limit exactly";
  EXPECT_EQ(check(names_of_size(1024)),
            (std::vector<Found>{{18, FindingKind::kNamesTooLong, "", 0}}));
}

// A block too large is one fault, however many headwords it holds past the 50th.
TEST(ManualCheck, ABlockTooLargeIsToldOnce) {
  EXPECT_EQ(check("ZOT\n" + headword_block(0, 53)),
            (std::vector<Found>{{53, FindingKind::kTooManyInBlock, "", 0}}));
}

TEST(ManualCheck, LineNumbersPastTheSixteenBits) {
  // 32,768 line reads end at number 32,767, the largest a signed 16-bit value holds. One more is
  // number 32,768, and the finding stands on it.
  EXPECT_EQ(check(std::string(32768, '\n')), std::vector<Found>{});
  EXPECT_EQ(check(std::string(32769, '\n')),
            (std::vector<Found>{{32768, FindingKind::kLineNumbersWrap, "", 0}}));
  // Line reads are counted past 65,536 too, where the 16-bit counter has come round.
  std::string manual = std::string(70000, '\n') + "ZOT\n" + kMarker + "\n\n    a - s\n\n";
  std::vector<Found> found = check(manual);
  // A single finding also shows that a header first met at read 70,000 still counts: the record
  // after it is not told as standing before the first header.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, FindingKind::kLineNumbersWrap);
}

// A page that holds a record runs to the next such page, the last to the end: past 65,536 line
// reads from the first one's start, a page's numbers are those of an earlier page, and the
// first page to reach them is told at its header line.
TEST(ManualCheck, PagesWhoseLineNumbersRepeat) {
  using K = FindingKind;
  // Five line reads, with a headword of its own.
  auto page = [](char headword) {
    return "ZOT\n" + kMarker + "\n\n    " + std::string(1, headword) + " - s\n\n";
  };
  // Adds empty lines until text holds as many LFs as reads asks for, which is the number of line
  // reads because the lines are short. text must not hold more than that already, or the unsigned
  // subtraction wraps.
  auto padded = [](std::string text, size_t reads) {
    return text.append(reads - static_cast<size_t>(std::count(text.begin(), text.end(), '\n')),
                       '\n');
  };
  const Found wrap = {32768, K::kLineNumbersWrap, "", 0};
  // The first page is numbered from -2: a second page whose last read is 65,534 ends at -2.
  EXPECT_EQ(check(padded(page('a') + page('b'), 65534)), std::vector<Found>{wrap});
  EXPECT_EQ(check(padded(page('a') + page('b'), 65535)),
            (std::vector<Found>{wrap, {5, K::kLineNumbersRepeat, "", 0}}));
  // Told once, for the first page; a page without a record is in no page's numbers.
  std::string manual = page('a') + std::string(30000, '\n') + "ZOT\n" + page('b') +
                       std::string(40000, '\n') + page('c') + page('d');
  EXPECT_EQ(check(manual), (std::vector<Found>{wrap, {30006, K::kLineNumbersRepeat, "", 0}}));
  // Before the first header, a page starts at -1 and its first record stands for the header.
  manual = kMarker + "\n\n    a - s\n\n" + page('b');
  const Found before = {0, K::kBeforeFirstHeader, "", 0};
  EXPECT_EQ(check(padded(manual, 65535)), (std::vector<Found>{before, wrap}));
  // This first page starts one number later than one with a header, so 65,535 line reads still
  // pass and 65,536 is the first length told. other is 2, the names line of a.
  EXPECT_EQ(check(padded(manual, 65536)),
            (std::vector<Found>{before, wrap, {4, K::kLineNumbersRepeat, "", 2}}));
}

}  // namespace
