#include "check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check_findings.h"
#include "check_places.h"
#include "check_scan.h"
#include "fake_file.h"
#include "format_entry.h"
#include "os_console.h"
#include "scan.h"
#include "scan_observer.h"
#include "scan_support.h"
#include "stream.h"
#include "test_support.h"

namespace {

const std::string& kMarker = kMarkerText;

std::string manual_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// What ManualCheck finds, as line reads, before the manual is read again.
struct Found {
  LineRead line;
  FindingKind kind;
  std::string headword;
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
  for (char letter = 'a'; letter <= 'n'; ++letter)
    list.append(letter == 'a' ? "" : ", ").append("zot_").append(2, letter);
  const std::string sixteen = "\x8D\xF5\x88\xF8\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8D\xEC";
  // The names text up to byte `at` of the line, padded with spaces, then the hyphen-minus.
  auto hyphen_at = [&](size_t at) {
    std::string line = list.substr(0, 66);  // "    zot_aa, ..., zot_hh"
    return line + std::string(at - line.size(), ' ') + "- ";
  };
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
  const StreamSetup setups[] = {
      {"in the block"}, {"reads of one byte", 1}, {"reads of 7 bytes", 7}, kBytewise};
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
  EXPECT_EQ(check(std::string(32768, '\n')), std::vector<Found>{});
  EXPECT_EQ(check(std::string(32769, '\n')),
            (std::vector<Found>{{32768, FindingKind::kLineNumbersWrap, "", 0}}));
  // Line reads are counted past 65,536 too, where the 16-bit counter has come round.
  std::string manual = std::string(70000, '\n') + "ZOT\n" + kMarker + "\n\n    a - s\n\n";
  std::vector<Found> found = check(manual);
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
  EXPECT_EQ(check(padded(manual, 65536)),
            (std::vector<Found>{before, wrap, {4, K::kLineNumbersRepeat, "", 2}}));
}

// Manuals of every kind of line and of findings.
std::string random_manual(std::mt19937& random) {
  const std::string pieces[] = {"ZOT title",
                                kMarker,
                                "    alpha, beta - sum mary",
                                "    gamma,",
                                "    " + std::string(20, 'l') + " -" + std::string(50, 's'),
                                " cont",
                                "",
                                "body text",
                                " \x96\xBC",
                                "   \x96\xBC",
                                "xx\x96\xBC",
                                std::string(80, 'v'),
                                std::string(200, 'u'),
                                "a\rb",
                                "\r",
                                "\x1A",
                                "    , - x",
                                "    b -x",
                                std::string("    n\0ul - s", 12)};
  std::string manual;
  size_t lines = random() % 400;
  for (size_t i = 0; i < lines; ++i) {
    const std::string& piece = pieces[random() % std::size(pieces)];
    if (piece == "\x1A" && random() % 4 != 0) continue;
    manual += piece;
    manual += random() % 3 == 0 ? "\n" : "\r\n";
  }
  return manual;
}

std::vector<std::string> names_of(const EntryTable& table) {
  std::vector<std::string> out;
  for (size_t i = 0; i < table.count; ++i)
    out.push_back(std::string(table.records[i].name) + "|" + table.records[i].summary + "|" +
                  std::to_string(table.records[i].first_line));
  return out;
}

// The observer takes every line read one at a time, past the fast paths: what the scan
// makes must not change.
TEST(ScanObserver, LeavesTheRecordsAsTheyAre) {
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    std::string manual = random_manual(random);
    ScanResult plain = scan_bytes(manual);
    for (size_t chunk : {kNever, size_t{1}, size_t{7}}) {
      ManualCheck observer;
      ScanResult observed = scan_bytes(manual, chunk, &observer);
      ASSERT_EQ(observed.final_line_counter, plain.final_line_counter) << round;
      ASSERT_EQ(names_of(observed.table), names_of(plain.table)) << round;
    }
  }
}

// Records what the scan reports, to hold it against the table.
struct Recorder : ScanObserver {
  void ordinary_line(LineRead line, std::string_view) override { lines.push_back(line); }
  void header_line(LineRead line) override { lines.push_back(line); }
  void missed_line(LineRead, MissedLine) override {}
  void entry_block(const BlockReport& block) override {
    lines.push_back(block.marker_line);
    names = std::string(block.names);
    ASSERT_FALSE(block.pieces.empty());
    EXPECT_EQ(block.pieces[0].offset, 0u);
    EXPECT_EQ(block.pieces[0].line, block.marker_line + 2);
    if (block.hyphen != std::string_view::npos) {
      EXPECT_EQ(block.names[block.hyphen], '-');
    }
  }
  void headword(const HeadwordReport& headword) override {
    EXPECT_EQ(headword.record, headwords.size());
    EXPECT_EQ(names.substr(headword.offset, headword.headword.size()), headword.headword);
    headwords.emplace_back(headword.headword);
    cuts.push_back(headword.cut);
  }
  void scan_end(LineRead line_reads) override { total = line_reads; }

  std::vector<LineRead> lines;
  std::string names;
  std::vector<std::string> headwords;
  std::vector<bool> cuts;
  LineRead total = 0;
};

TEST(ScanObserver, ReportsEveryRecordAndLineInOrder) {
  std::mt19937 random(8);
  for (int round = 0; round < 200; ++round) {
    std::string manual = random_manual(random);
    Recorder recorder;
    ScanResult scanned = scan_bytes(manual, kNever, &recorder);
    ASSERT_EQ(recorder.headwords.size(), scanned.table.count);
    for (size_t i = 0; i < scanned.table.count; ++i) {
      std::string stored = scanned.table.records[i].name;
      EXPECT_EQ(recorder.cuts[i], stored != recorder.headwords[i]);
      EXPECT_EQ(recorder.headwords[i].compare(0, stored.size(), stored), 0);
    }
    for (size_t i = 1; i < recorder.lines.size(); ++i)
      ASSERT_LT(recorder.lines[i - 1], recorder.lines[i]);
    EXPECT_EQ(static_cast<int16_t>(static_cast<uint16_t>(recorder.total)),
              scanned.final_line_counter);
  }
}

// The queries of a place case: a line read and an offset in it (CRs left out).
struct PlaceCase {
  const char* what;
  std::string manual;
  std::vector<std::pair<LineRead, size_t>> asked;
  std::vector<std::pair<uint64_t, uint64_t>> found;  // line and column
};

ManualPlaces places_of(const std::string& manual, size_t chunk,
                       const std::vector<std::pair<LineRead, size_t>>& asked,
                       std::vector<LineRead> names_lines = {}) {
  FakeFile& fake = reset_fake_file();
  fake.input = manual;
  fake.read_chunk = chunk;
  ManualPlaces places;
  for (const auto& [line, offset] : asked) places.queries.push_back({line, offset, {}});
  places.names_lines = std::move(names_lines);
  EXPECT_TRUE(place_in_manual(kFakeFileOps, kFakeFd, places));
  return places;
}

TEST(PlaceInManual, CountsLinesAndColumnsAsAnEditorDoes) {
  const std::string x80(80, 'a'), x170(170, 'b');
  const PlaceCase cases[] = {
      {"LF", "a\nb\nc\n", {{0, 0}, {1, 0}, {2, 0}}, {{1, 1}, {2, 1}, {3, 1}}},
      {"CR LF", "a\r\nb\r\nc", {{0, 0}, {2, 0}}, {{1, 1}, {3, 1}}},
      {"80 bytes take two reads",
       x80 + "\nz\n",
       {{0, 0}, {1, 0}, {2, 0}},
       {{1, 1}, {1, 81}, {2, 1}}},
      {"170 bytes take three",
       x170 + "\r\nz\r\n",
       {{1, 0}, {2, 0}, {3, 0}},
       {{1, 81}, {1, 161}, {2, 1}}},
      {"a CR alone ends no line", "a\rb\rc\nz\n", {{0, 0}, {1, 0}}, {{1, 1}, {2, 1}}},
      {"only CRs: one line", "a\rb\rc\r", {{0, 0}}, {{1, 1}}},
      {"past the end, and the end",
       "a\nb",
       {{1, 0}, {5, 0}, {kAtEnd, 0}},
       {{2, 1}, {2, 2}, {2, 2}}},
      {"0x1A ends the text", "a\nb\x1A\nc\n", {{1, 0}, {2, 0}}, {{2, 1}, {2, 2}}},
      {"empty", "", {{0, 0}}, {{1, 1}}},
      {"columns count bytes, a CR among them",
       "ab\rcd\x82\xA0"
       "e\n",
       {{0, 2}, {0, 5}, {0, 6}},
       {{1, 4}, {1, 7}, {1, 8}}},
      {"an offset past a line read's bytes stands at the next", "ab\ncd\n", {{0, 3}}, {{2, 1}}},
      {"a whole line stands at its first column, before its CRs",
       "\r\n\r\r\nx\ry\r\n",
       {{1, 0}, {2, 0}, {2, 1}},
       {{2, 1}, {3, 1}, {3, 3}}},
  };
  for (const PlaceCase& c : cases) {
    for (size_t chunk : {kNever, size_t{1}, size_t{3}}) {
      SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk));
      ManualPlaces places = places_of(c.manual, chunk, c.asked);
      std::vector<std::pair<uint64_t, uint64_t>> found;
      for (const PlaceQuery& query : places.queries)
        found.emplace_back(query.place.line, query.place.column);
      EXPECT_EQ(found, c.found);
    }
  }
}

TEST(PlaceInManual, SeesTheNulBytesThatCutANamesLine) {
  ManualPlaces places =
      places_of(std::string("ab\nc\0d\0\ne\n\0\nf\0\n", 15), kNever, {}, {1, 2, 3});
  ASSERT_EQ(places.nul_places.size(), 2u) << "one for each names line that holds one";
  EXPECT_EQ(places.nul_places[0].line, 2u);
  EXPECT_EQ(places.nul_places[0].column, 2u);
  EXPECT_EQ(places.nul_places[1].line, 4u);
  EXPECT_EQ(places.nul_places[1].column, 1u);
}

TEST(PlaceInManual, OnlyBytesAfterTheEndOfTextCount) {
  const struct {
    std::string bytes;
    bool ended;
    bool after;
    FilePlace end;
  } cases[] = {
      {"", false, false, {}},
      {"text\r\n", false, false, {}},
      {"text\r\n\x1A", true, false, {2, 1}},
      {"text\r\n\x1A\x1A", true, true, {2, 1}},
      {"te\x1A"
       "rest",
       true,
       true,
       {1, 3}},
      {std::string(64 * 1024 - 1, 'a') + "\x1A" + "b", true, true, {1, 64 * 1024}},
      {std::string(64 * 1024 - 1, 'a') + "\x1A", true, false, {1, 64 * 1024}},
  };
  for (const auto& c : cases) {
    for (size_t chunk : {kNever, size_t{1}}) {
      ManualPlaces places = places_of(c.bytes, chunk, {});
      EXPECT_EQ(places.text_ended, c.ended) << c.bytes.size();
      EXPECT_EQ(places.bytes_after_end, c.after) << c.bytes.size();
      EXPECT_EQ(places.end_of_text.line, c.end.line) << c.bytes.size();
      EXPECT_EQ(places.end_of_text.column, c.end.column) << c.bytes.size();
    }
  }
}

// Lines taken whole where nothing is asked about them: the same places as byte by byte.
TEST(PlaceInManual, LineAtATimeAsByteByByte) {
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    std::string manual = random_manual(random);
    std::vector<std::pair<LineRead, size_t>> asked;
    for (LineRead line = 0; line < 500; line += 1 + random() % 40)
      asked.emplace_back(line, random() % 3 == 0 ? 0 : random() % 90);
    std::vector<LineRead> names;
    for (LineRead line = random() % 7; line < 500; line += 1 + random() % 30) names.push_back(line);
    for (size_t chunk : {kNever, size_t{5}}) {
      ManualPlaces fast = places_of(manual, chunk, asked, names);
      FakeFile& fake = reset_fake_file();
      fake.input = manual;
      ManualPlaces plain;
      for (const auto& [line, offset] : asked) plain.queries.push_back({line, offset, {}});
      plain.names_lines = names;
      plain.bytewise = true;
      ASSERT_TRUE(place_in_manual(kFakeFileOps, kFakeFd, plain));
      for (size_t k = 0; k < asked.size(); ++k) {
        ASSERT_EQ(fast.queries[k].place.line, plain.queries[k].place.line) << round << " " << k;
        ASSERT_EQ(fast.queries[k].place.column, plain.queries[k].place.column) << round << " " << k;
      }
      ASSERT_EQ(fast.nul_places.size(), plain.nul_places.size()) << round;
      for (size_t k = 0; k < fast.nul_places.size(); ++k) {
        EXPECT_EQ(fast.nul_places[k].line, plain.nul_places[k].line);
        EXPECT_EQ(fast.nul_places[k].column, plain.nul_places[k].column);
      }
      EXPECT_EQ(fast.text_ended, plain.text_ended);
      EXPECT_EQ(fast.end_of_text.line, plain.end_of_text.line);
      EXPECT_EQ(fast.end_of_text.column, plain.end_of_text.column);
      EXPECT_EQ(fast.bytes_after_end, plain.bytes_after_end);
    }
  }
}

TEST(PlaceInManual, AFailedReadIsNoPlace) {
  FakeFile& fake = reset_fake_file();
  fake.input = "a\nb\nc\n";
  fake.fail_read_at = 3;
  ManualPlaces places;
  EXPECT_FALSE(place_in_manual(kFakeFileOps, kFakeFd, places));
}

class RunCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    dir_ = scratch_.path();
    // The manual is opened by its path; its bytes come from the fake file.
    std::ofstream(dir_ / "ZOTK41.MAN", std::ios::binary) << "";
  }
  ScratchDirectory scratch_{"check"};
  std::filesystem::path dir_;
};

// Standard output that takes no byte, or whose close fails, loses the report: one line on
// standard error says so, and the status is the one of a check not made.
TEST_F(RunCheck, AReportNotDeliveredIsStatusTwo) {
  const std::string man = "MAN=" + dir_.string();
  const char* environment[] = {man.c_str(), nullptr};
  const std::string lost =
      "mkzotidx: --check: the report could not be written to standard output\n";
  const struct {
    const char* what;
    size_t fail_write_after;
    bool fail_close;
    int status;
    bool delivered;
  } cases[] = {
      {"delivered", kNever, false, 1, true},
      {"no byte written", 0, false, 2, false},
      {"cut short", 10, false, 2, false},
      {"the close fails", kNever, true, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFile& fake = reset_fake_file();
    fake.input = "ZOT\n" + kMarker + "\n\n    alpha\n";
    fake.fail_write_after = c.fail_write_after;
    fake.fail_close = c.fail_close;
    // The manual's own descriptors are real and closed for real; standard output is the fake.
    FileOps ops = kFakeFileOps;
    ops.open_for_reading = kSystemFileOps.open_for_reading;
    ops.close = [](int fd) { return fd == kStandardOutput ? kFakeFileOps.close(fd) : ::close(fd); };
    EXPECT_EQ(run_check(environment, ops), c.status);
    EXPECT_EQ(fake.standard_error,
              c.status == 2
                  ? lost
                  : "mkzotidx: --check: 2 warnings, 0 notes: no-hyphen 1, stale-index 1\n");
    if (c.delivered) {
      EXPECT_NE(fake.output.find("[no-hyphen]"), std::string::npos) << fake.output;
    }
  }
}

// The manual that cannot be opened, for want of descriptors as much as when it is missing,
// cannot be checked: message 2 says so, and the status is the one of a check not made.
TEST_F(RunCheck, AManualThatCannotBeOpenedIsStatusTwoAfterMessageTwo) {
  const std::string man = "MAN=" + dir_.string();
  const char* environment[] = {man.c_str(), nullptr};
  const std::string not_found =
      "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9"
      "\x82\xF1\r\n";
  static int open_error;
  for (int error : {EMFILE, ENOENT}) {
    SCOPED_TRACE(strerror(error));
    FakeFile& fake = reset_fake_file();
    open_error = error;
    FileOps ops = kFakeFileOps;
    ops.open_for_reading = [](const char*) {
      errno = open_error;
      return kNoFile;
    };
    EXPECT_EQ(run_check(environment, ops), kExitCheckNotDone);
    EXPECT_EQ(fake.standard_error, not_found);
    EXPECT_EQ(fake.output, "");
  }
}

// A read that fails while the check first reads the manual leaves it unchecked, though the
// second reading would succeed: what was found before the failure is no report on the manual.
int g_manual_opens = 0;
constexpr size_t kFirstReadFailsAt = 30;

TEST_F(RunCheck, AReadFailingInTheFirstReadingIsStatusTwoAfterMessageTwo) {
  const std::string man = "MAN=" + dir_.string();
  const char* environment[] = {man.c_str(), nullptr};
  const std::string not_found =
      "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9"
      "\x82\xF1\r\n";
  FakeFile& fake = reset_fake_file();
  fake.input = "ZOT\n" + kMarker + "\n\n    alpha\n\n" + kMarker + "\n\n    beta\n";
  ASSERT_GT(fake.input.size(), kFirstReadFailsAt);
  g_manual_opens = 0;
  FileOps ops = kFakeFileOps;
  // Each reading of the manual starts at its first byte; only the first fails.
  ops.open_for_reading = [](const char* path) {
    ++g_manual_opens;
    FakeFile& f = fake_file();
    f.read_pos = 0;
    f.fail_read_at = g_manual_opens == 1 ? kFirstReadFailsAt : kNever;
    return kSystemFileOps.open_for_reading(path);
  };
  ops.close = [](int fd) { return fd == kStandardOutput ? kFakeFileOps.close(fd) : ::close(fd); };
  // A regular file, which the check reads twice.
  ops.regular_size = [](int) { return static_cast<long long>(fake_file().input.size()); };
  EXPECT_EQ(run_check(environment, ops), kExitCheckNotDone);
  EXPECT_EQ(fake.standard_error, not_found);
  EXPECT_EQ(fake.output, "");
}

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
  for (int k = 0; k < static_cast<int>(FindingKind::kKindCount); ++k) {
    std::string_view name = finding_name(static_cast<FindingKind>(k));
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), name.npos) << name;
  }
}

}  // namespace
