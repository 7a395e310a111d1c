#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "check_findings.h"
#include "end_of_text.h"
#include "fake_file.h"
#include "index_entry.h"
#include "line_places.h"
#include "manual_check.h"
#include "manual_scanner.h"
#include "manual_stream.h"
#include "scan_observer.h"
#include "scan_support.h"

namespace {

const std::string kMarker = "  \x96\xBC\x91\x4F";  // two spaces, then 名前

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
  for (const Finding& f : observer.findings())
    found.push_back({f.line, f.kind, f.headword, f.other});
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
      {"no hyphen", {"ZOT", kMarker, "", "    alpha", ""}, {{1, K::kNoHyphen, "", 0}}},
      {"a names text of four bytes", {"ZOT", kMarker, "", "    ", ""}, {{1, K::kNoHyphen, "", 0}}},
      {"the file ends before the names line", {"ZOT", kMarker}, {{1, K::kNoHyphen, "", 0}}},
      {"no headword", {"ZOT", kMarker, "", "    - s", ""}, {{1, K::kNoHeadword, "", 0}}},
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
      {"marker one byte early and late",
       {"ZOT", " \x96\xBC\x91\x4F", "   \x96\xBC\x91\x4F", "\x96\xBC", "x\x96\xBC"},
       {{1, K::kNearMarker, "", 0}, {2, K::kNearMarker, "", 0}, {4, K::kNearMarker, "", 0}}},
      {"a trail byte before it is no marker", {"ZOT", "\x82\x96\xBC", "ab\x82\x96\xBC"}, {}},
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
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(check(manual_of(c.lines)), c.found);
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
  EXPECT_EQ(found[0], (Found{1, FindingKind::kTooManyInBlock, "", 0}));

  manual = "ZOT\n";
  for (size_t i = 0; i < 10; ++i) manual += headword_block(i * 50, 50) + "\n";
  manual += headword_block(500, 1);
  LineRead line_of_501st = 1 + 10 * 55 + 2;
  EXPECT_EQ(check(manual),
            (std::vector<Found>{{line_of_501st, FindingKind::kTooManyHeadwords, "h500", 0}}));

  manual = "ZOT\n" + kMarker + "\n\n    a,\n";
  for (int i = 0; i < 14; ++i) manual += "    " + std::string(75, ',') + "\n";
  manual += "    - s\n\n";
  EXPECT_EQ(check(manual), (std::vector<Found>{{1, FindingKind::kNamesTooLong, "", 0}}));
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

struct PlaceCase {
  const char* what;
  std::string manual;
  std::vector<LineRead> asked;
  std::vector<uint64_t> physical;
  uint64_t end_line;
};

TEST(PlaceLineReads, CountsLinesAsAnEditorDoes) {
  const std::string x80(80, 'a'), x170(170, 'b');
  const PlaceCase cases[] = {
      {"LF", "a\nb\nc\n", {0, 1, 2}, {1, 2, 3}, 4},
      {"CR LF", "a\r\nb\r\nc", {0, 2}, {1, 3}, 3},
      {"80 bytes take two reads", x80 + "\nz\n", {0, 1, 2}, {1, 1, 2}, 3},
      {"170 bytes take three", x170 + "\r\nz\r\n", {1, 2, 3}, {1, 1, 2}, 3},
      {"a CR alone ends no line", "a\rb\rc\nz\n", {0, 1}, {1, 2}, 3},
      {"only CRs: one line", "a\rb\rc\r", {0}, {1}, 1},
      {"past the end, and the end", "a\nb", {1, 5, kAtEnd}, {2, 2, 2}, 2},
      {"0x1A ends the text", "a\nb\x1A\nc\n", {1, 2}, {2, 2}, 2},
      {"empty", "", {0}, {1}, 1},
  };
  for (const PlaceCase& c : cases) {
    for (size_t chunk : {kNever, size_t{1}, size_t{3}}) {
      SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk));
      FakeFile& fake = reset_fake_file();
      fake.input = c.manual;
      fake.read_chunk = chunk;
      ManualStream manual;
      attach_manual(manual, kFakeFd, kFakeFileOps);
      std::vector<LinePlace> places;
      for (LineRead line : c.asked) places.push_back({line});
      EXPECT_EQ(place_line_reads(manual, places), c.end_line);
      std::vector<uint64_t> physical;
      for (const LinePlace& place : places) physical.push_back(place.physical_line);
      EXPECT_EQ(physical, c.physical);
    }
  }
}

TEST(PlaceLineReads, SeesTheNulBytesThatCutAText) {
  reset_fake_file().input = std::string("ab\nc\0d\ne\n\0", 10);
  ManualStream manual;
  attach_manual(manual, kFakeFd, kFakeFileOps);
  std::vector<LinePlace> places = {{0}, {1}, {2}, {3}};
  place_line_reads(manual, places);
  EXPECT_FALSE(places[0].holds_nul);
  EXPECT_TRUE(places[1].holds_nul);
  EXPECT_FALSE(places[2].holds_nul);
  EXPECT_TRUE(places[3].holds_nul);
}

class EndOfText : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (std::filesystem::temp_directory_path() / "mkzotidx-eot-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path manual() const { return dir_ / "ZOTK41.MAN"; }
  void write_manual(const std::string& bytes) const {
    std::ofstream(manual(), std::ios::binary) << bytes;
  }
  std::filesystem::path dir_;
};

TEST_F(EndOfText, OnlyBytesAfterItCount) {
  const struct {
    std::string bytes;
    bool after;
  } cases[] = {
      {"", false},
      {"text\r\n", false},
      {"text\r\n\x1A", false},
      {"text\r\n\x1A\x1A", true},
      {"\x1A"
       "rest",
       true},
      {std::string(64 * 1024 - 1, 'a') + "\x1A" + "b", true},
      {std::string(64 * 1024 - 1, 'a') + "\x1A", false},
  };
  for (const auto& c : cases) {
    write_manual(c.bytes);
    EXPECT_EQ(has_bytes_after_end_of_text(manual().c_str(), kSystemFileOps), c.after)
        << c.bytes.size();
  }
  EXPECT_FALSE(has_bytes_after_end_of_text((dir_ / "missing").c_str(), kSystemFileOps));
}

TEST(FormatFinding, TheFormEditorsRead) {
  EXPECT_EQ(format_finding("ZOTK41.MAN", 12, {0, FindingKind::kSummaryCut, {}}, 0),
            "ZOTK41.MAN:12: warning: summary longer than 39 bytes, cut\n");
  EXPECT_EQ(format_finding("ZOTK41.MAN", 3, {0, FindingKind::kHeadwordCut, "\x82\xA0x"}, 0),
            "ZOTK41.MAN:3: warning: headword longer than 16 bytes, cut: \x82\xA0x\n");
  EXPECT_EQ(format_finding("ZOTK41.MAN", 40, {0, FindingKind::kDuplicate, "b", 9}, 7),
            "ZOTK41.MAN:40: warning: headword also on another page; lookups find the one on line "
            "7: b\n");
}

}  // namespace
