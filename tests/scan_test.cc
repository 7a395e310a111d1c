/*
 * Builds manuals in memory, scans them and holds the records and the final line counter against
 * written-out expectations. Most tests are tables of ScanCase run through expect_scan, which
 * repeats each scan at several read sizes; the random test instead holds two read sizes against
 * each other. Lines are counted as line reads from 0. A read takes at most 80 bytes, LF included
 * and CRs left out, so a longer line counts more than once.
 */
#include "scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scan_support.h"
#include "test_support.h"

namespace {

const std::string kMarker = kMarkerText + "\n";

// An entry block: marker, an empty skipped line, the names line, its continuation lines and
// an empty block-ending line.
std::string block(const std::string& names, const std::vector<std::string>& continuation = {}) {
  // Without continuation lines this makes four line reads, and each continuation line of at most
  // 79 bytes adds one; the expected counters rest on that.
  std::string text = kMarker + "\n" + names + "\n";
  for (const std::string& line : continuation) text += line + "\n";
  return text + "\n";
}

std::string lines(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += "body text\n";
  return text;
}

struct Record {
  int16_t first_line;
  std::string name;
  std::string summary;
  bool operator==(const Record&) const = default;
};

// GoogleTest prints the records of a failed comparison through this operator.
std::ostream& operator<<(std::ostream& os, const Record& r) {
  return os << "{" << r.first_line << ", \"" << r.name << "\", \"" << r.summary << "\"}";
}

std::vector<Record> records_of(const EntryTable& table) {
  std::vector<Record> out;
  for (size_t i = 0; i < table.count; ++i)
    out.push_back({table.records[i].first_line, table.records[i].name, table.records[i].summary});
  return out;
}

// Every read of the file is tried whole and in small pieces, so lines that straddle two
// blocks are read the same as lines inside one.
const size_t kChunks[] = {kNever, 1, 3, 7, 64};

struct ScanCase {
  const char* what;
  std::string manual;
  int16_t final_line_counter;
  std::vector<Record> records;
};

void expect_scan(const ScanCase& c) {
  for (size_t chunk : kChunks) {
    SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk));
    ScanResult result = scan_bytes(c.manual, chunk);
    EXPECT_EQ(result.final_line_counter, c.final_line_counter);
    EXPECT_EQ(records_of(result.table), c.records);
  }
}

TEST(ScanManual, WorkedExample) {
  std::string manual = lines(40) + "ZOT page title\n" + "\n" + kMarker + "\n" +
                       "    alpha, beta,\n" + "    gamma - first letters\n" + "\n" +
                       "  another section\n";
  expect_scan({"worked example",
               manual,
               48,
               {{38, "alpha", "first letters"},
                {38, "beta", "first letters"},
                {38, "gamma", "first letters"}}});
  // Continuation text is joined on with nothing in between, so without the comma beta and gamma
  // become one headword.
  std::string without_comma = manual;
  without_comma.replace(without_comma.find("beta,"), 5, "beta");
  expect_scan({"without the comma",
               without_comma,
               48,
               {{38, "alpha", "first letters"}, {38, "betagamma", "first letters"}}});
}

TEST(ScanManual, PagesAndTheirFirstLine) {
  const ScanCase cases[] = {
      {"header at line 0", "ZOT\n" + block("    alpha - a"), 5, {{-2, "alpha", "a"}}},
      {"header at line 1", "x\nZOT\n" + block("    alpha - a"), 6, {{-1, "alpha", "a"}}},
      {"entries before any header", block("    alpha - a"), 4, {{-1, "alpha", "a"}}},
      {"the later of two headers",
       "ZOT a\n" + lines(5) + "ZOT b\n" + block("    alpha - a"),
       11,
       {{4, "alpha", "a"}}},
      {"ZOT followed by letters",
       "x\nx\nZOTXYZ\n" + block("    alpha - a"),
       7,
       {{0, "alpha", "a"}}},
      {"CRs inside the prefix", "Z\rO\rT\r\n" + block("    alpha - a"), 5, {{-2, "alpha", "a"}}},
      {"every block of a page",
       "ZOT\n" + block("    a - 1") + "x\n" + block("    b - 2"),
       10,
       {{-2, "a", "1"}, {-2, "b", "2"}}},
      {"empty manual", "", 0, {}},
      {"0x1A first", "\x1A" + block("    alpha - a"), 0, {}},
      {"a lone header", "ZOT\n", 1, {}},
      {"a lone header without LF", "ZOT", 1, {}},
      {"a page after 65,536 line reads in one block",
       std::string(65536, '\n') + "ZOT\n" + block("    alpha - a"),
       5,
       {{-2, "alpha", "a"}}},
  };
  for (const ScanCase& c : cases) expect_scan(c);
}

TEST(ScanManual, WhichLinesStartABlock) {
  const std::string kOtherMarker = "  \x96\xBC\x41\x41\n";  // 名 and another character
  const ScanCase cases[] = {
      {"名 with another second character",
       kOtherMarker + "\n" + "    alpha - a\n" + "\n",
       4,
       {{-1, "alpha", "a"}}},
      {"byte 3 is not 0xBC", "  \x96\xBD\x91\x4F\n\n    alpha - a\n\n", 4, {}},
      {"byte 2 is not 0x96", "  \x97\xBC\x91\x4F\n\n    alpha - a\n\n", 4, {}},
      {"a line under 4 bytes", "ab\x96\n\n    alpha - a\n\n", 4, {}},
      {"the marker at bytes 0 and 1", "\x96\xBC\n\n    alpha - a\n\n", 4, {}},
      {"an empty line is never a marker", "\n\n\n    alpha - a\n\n", 5, {}},
      {"a marker in the skipped line",
       kMarker + kMarker + "    alpha - a\n\n",
       4,
       {{-1, "alpha", "a"}}},
      {"a marker in the names line", kMarker + "\n" + kMarker + "\n", 4, {{-1, "\x91\x4F", ""}}},
      {"a marker in a continuation line",
       block("    alpha,", {"  \x96\xBC\x91\x4F - s"}),
       5,
       {{-1, "alpha", "s"}, {-1, "\x91\x4F", "s"}}},
      {"a marker as the block-ending line",
       kMarker + "\n" + "    alpha - a\n" + "xx\x96\xBC\x91\x4F\n" + "\n" + "    zeta - z\n" + "\n",
       7,
       {{-1, "alpha", "a"}}},
      {"a tab at byte 0 ends the block",
       kMarker + "\n" + "    alpha - s\n" + "\tnote\n" + "ZOT\n" + block("    beta - b"),
       9,
       {{-1, "alpha", "s"}, {2, "beta", "b"}}},
      {"a header as the block-ending line",
       "ZOT\n" + kMarker + "\n" + "    alpha - a\n" + "ZOT two\n" + block("    beta - b"),
       9,
       {{-2, "alpha", "a"}, {-2, "beta", "b"}}},
  };
  for (const ScanCase& c : cases) expect_scan(c);
}

// The names text starts at byte 4 of a line. A separator as its first byte makes an empty
// headword, while later runs of spaces and commas are one break. The summary starts two bytes
// after the hyphen, whatever lies between: alpha-sum gives um. Without a hyphen every word is a
// headword and the summary is empty; a hyphen at byte 4 leaves no headword, so no record.
TEST(ScanManual, NamesTextAndSeparators) {
  const ScanCase cases[] = {
      {"continuation lines of 1 to 5 bytes",
       block("    alpha - s", {" ", " x", " xy", " xyz", " xyzb"}),
       9,
       {{-1, "alpha", "sb"}}},
      {"continuation lines drop bytes 0 to 3",
       block("    alpha,", {" abcbeta - s"}),
       5,
       {{-1, "alpha", "s"}, {-1, "beta", "s"}}},
      {"byte 4 a comma", block("    ,alpha - s"), 4, {{-1, "", "s"}, {-1, "alpha", "s"}}},
      {"byte 4 a space", block("     alpha - s"), 4, {{-1, "", "s"}, {-1, "alpha", "s"}}},
      {"byte 4 the hyphen", block("    - s"), 4, {}},
      {"hyphen glued to the headword", block("    alpha- s"), 4, {{-1, "alpha", "s"}}},
      {"no space after the hyphen", block("    alpha-sum"), 4, {{-1, "alpha", "um"}}},
      {"nothing after the hyphen", block("    alpha -"), 4, {{-1, "alpha", ""}}},
      {"one byte after the hyphen", block("    alpha - "), 4, {{-1, "alpha", ""}}},
      {"two bytes after the hyphen", block("    alpha - x"), 4, {{-1, "alpha", "x"}}},
      {"runs of spaces and commas",
       block("    a ,, b,c   - s t"),
       4,
       {{-1, "a", "s t"}, {-1, "b", "s t"}, {-1, "c", "s t"}}},
      {"a tab belongs to the headword", block("    a\tb - s"), 4, {{-1, "a\tb", "s"}}},
      {"Shift-JIS headwords",
       block("    \x8C\xA9\x8F\x6F, \xB1\xB2 - \x90\xE0"),
       4,
       {{-1, "\x8C\xA9\x8F\x6F", "\x90\xE0"}, {-1, "\xB1\xB2", "\x90\xE0"}}},
      {"no hyphen at all", block("    alpha beta"), 4, {{-1, "alpha", ""}, {-1, "beta", ""}}},
      {"a names text of 4 bytes", block("    "), 4, {}},
      {"a names text of 2 bytes", block("  "), 4, {}},
      {"spaces only", block("      "), 4, {{-1, "", ""}}},
  };
  for (const ScanCase& c : cases) expect_scan(c);
}

// Once a marker is seen, the reads for the skipped line, the names line and one continuation count
// even past the end, so a marker line alone ends at 4. A line read loses its last byte whether or
// not that is an LF, which is why alpha - sx without one gives the summary s.
TEST(ScanManual, EndOfFileInsideABlock) {
  const ScanCase cases[] = {
      {"right after the names line", kMarker + "\n" + "    alpha - s\n", 4, {{-1, "alpha", "s"}}},
      {"inside the names line", kMarker + "\n" + "    alpha - sx", 4, {{-1, "alpha", "s"}}},
      {"after a continuation line",
       kMarker + "\n" + "    alpha,\n" + "    beta - s\n",
       5,
       {{-1, "alpha", "s"}, {-1, "beta", "s"}}},
      {"right after the skipped line", kMarker + "\n", 4, {}},
      {"right after the marker line", kMarker, 4, {}},
      {"in the marker line", "  \x96\xBC", 4, {}},
      {"a later header", "x\nZOT\n" + kMarker + "\n" + "    alpha - s\n", 6, {{-1, "alpha", "s"}}},
  };
  for (const ScanCase& c : cases) expect_scan(c);
}

TEST(ScanManual, LongNamesLineGoesOnInTheNextLineRead) {
  // 80 bytes, then "  xxgamma - s": the 80th byte is cut and the rest is a continuation line.
  std::string names = "    alpha," + std::string(70, 'b') + "  xxgamma - s";
  // The first read keeps 69 of the 70 b. The rest begins with a space, so its bytes 0 to 3 are
  // dropped and gamma joins the same headword, past the 16 bytes stored.
  expect_scan({"names line over 80 bytes",
               block(names),
               5,
               {{-1, "alpha", "s"}, {-1, std::string(16, 'b'), "s"}}});
  // Now the rest begins with g and ends the block before a hyphen is seen, so the summaries are
  // empty. It is a line read either way, and the counter stays 5.
  std::string ends = "    alpha," + std::string(70, 'b') + "gamma - s";
  expect_scan({"rest without a space ends the block",
               block(ends),
               5,
               {{-1, "alpha", ""}, {-1, std::string(16, 'b'), ""}}});
}

// A name holds 16 bytes and a summary 39. Only a longer text is cut, and then not between a lead
// byte and its trail byte. An a and ten double-byte characters are 21 bytes; the 16th is a lead
// byte, so the a and seven characters, 15 bytes, are stored. A text of exactly 16 bytes is not
// cut, so a lead byte at its end stays.
TEST(ScanManual, FieldsAreCutAtACharacterBoundary) {
  const std::string kA = "\x82\xA0";  // a double-byte character
  std::string wide15, wide10, wide30;
  // The numbers in the names count characters: the strings are 30, 20 and 60 bytes long.
  for (int i = 0; i < 15; ++i) wide15 += kA;
  for (int i = 0; i < 10; ++i) wide10 += kA;
  wide30 = wide15 + wide15;
  const ScanCase cases[] = {
      {"30 bytes of double-byte headword",
       block("    " + wide15 + " - s"),
       4,
       {{-1, wide15.substr(0, 16), "s"}}},
      {"odd start", block("    a" + wide10 + " - s"), 4, {{-1, "a" + wide10.substr(0, 14), "s"}}},
      {"single-byte headword",
       block("    " + std::string(20, 'n') + " - s"),
       4,
       {{-1, std::string(16, 'n'), "s"}}},
      {"summary of 61 bytes",
       block("    w - ", {"    a" + wide30}),
       5,
       {{-1, "w", "a" + wide30.substr(0, 38)}}},
      {"summary of 60 bytes",
       block("    w - ", {"    " + wide30}),
       5,
       {{-1, "w", wide30.substr(0, 38)}}},
      {"half-width katakana count one byte",
       block("    w - " + std::string(45, '\xB1')),
       4,
       {{-1, "w", std::string(39, '\xB1')}}},
      {"exactly 16 bytes ending in a lead byte are kept whole",
       block("    " + std::string(15, 'n') + "\x82 - s"),
       4,
       {{-1, std::string(15, 'n') + "\x82", "s"}}},
      {"a lead byte at the very end",
       block("    " + std::string(16, 'n') + "\x82 - s"),
       4,
       {{-1, std::string(16, 'n'), "s"}}},
  };
  for (const ScanCase& c : cases) expect_scan(c);
}

// 15 bytes, then the byte under test and a trail byte: only a lead byte makes the cut fall
// before it.
TEST(ScanManual, TheCutKnowsEveryLeadByteRange) {
  // The first and last bytes of the lead ranges 0x81 to 0x9F and 0xE0 to 0xFC, and the bytes just
  // outside them.
  const struct {
    unsigned char byte;
    bool lead;
  } cases[] = {
      {0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false},
      {0xDF, false}, {0xE0, true}, {0xFC, true}, {0xFD, false},
  };
  const std::string kept(15, 'a');
  for (const auto& c : cases) {
    // 17 bytes, one more than a name holds, so the cut falls right after the byte under test.
    const std::string headword = kept + static_cast<char>(c.byte) + "\x40";
    // A lead byte goes with its trail byte and leaves 15; any other byte is a character of its own
    // and is the 16th stored.
    const std::string name = c.lead ? kept : kept + static_cast<char>(c.byte);
    char what[32];
    std::snprintf(what, sizeof what, "byte 0x%02X", c.byte);
    expect_scan({what, block("    " + headword + " - s"), 4, {{-1, name, "s"}}});
  }
}

TEST(ScanManual, GrowsPastTheDataModelWithoutLoss) {
  // Two blocks of 300 headwords each: 600 records, 300 in one block, names texts over 1,023
  // bytes.
  std::string manual = "ZOT\n";
  std::vector<Record> expected;
  for (int b = 0; b < 2; ++b) {
    std::vector<std::string> continuation;
    std::string line = "    ";
    for (int w = 0; w < 300; ++w) {
      char name[8];
      std::snprintf(name, sizeof name, "w%d%03d", b, w);
      expected.push_back({-2, name, "many"});
      line += std::string(name) + ",";
      // Each name and its comma add 6 bytes, so a line is closed at 76 bytes after twelve names,
      // still within one line read.
      if (line.size() > 70) {
        continuation.push_back(line);
        line = "    ";
      }
    }
    // The 300 names fill 25 lines exactly, so this one holds only the indentation, the hyphen and
    // the summary.
    continuation.push_back(line + " - many");
    // The names line is nothing but indentation, so the names text begins with the first
    // continuation line.
    manual += block("    ", continuation);
  }
  ScanResult result = scan_bytes(manual);
  EXPECT_EQ(result.table.count, 600u);
  EXPECT_EQ(records_of(result.table), expected);
}

}  // namespace

namespace {

// Manuals of every kind of line, scanned once through the block-wide fast paths and once a
// byte per read (no line is then ever whole in a block), must give the same result.
std::string random_manual(std::mt19937& random) {
  // The lines of 79, 80 and 200 bytes lie around the length where one line becomes several reads;
  // others are near misses of a header or marker, or hold a stray CR or a NUL.
  const std::string pieces[] = {"ZOT title",
                                "  \x96\xBC\x91\x4F",
                                "    alpha, beta - sum mary",
                                "    gamma,",
                                " cont",
                                "",
                                "body text",
                                "Zebra",
                                "xx\x96\xBC",
                                "\x96\x96\x96",
                                std::string(79, 'w'),
                                std::string(80, 'v'),
                                std::string(200, 'u'),
                                "a\rb",
                                "\r",
                                "Z\rOT",
                                "\x1A",
                                "    - x",
                                std::string(100, ' '),
                                std::string("n\0ul", 4)};
  std::string manual;
  size_t lines = random() % 400;
  for (size_t i = 0; i < lines; ++i) {
    const std::string& piece = pieces[random() % std::size(pieces)];
    // Three in four of these are passed over: a 0x1A ends the text, and nothing after it would be
    // scanned.
    if (piece == "\x1A" && random() % 4 != 0) continue;
    manual += piece;
    manual += random() % 3 == 0 ? "\n" : "\r\n";
  }
  if (random() % 2) manual.resize(manual.size() - random() % std::min<size_t>(manual.size(), 3));
  return manual;
}

TEST(ScanManual, FastPathsAgreeWithByteAtATime) {
  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    std::string manual = random_manual(random);
    ScanResult fast = scan_bytes(manual);
    ScanResult slow = scan_bytes(manual, 1);
    ASSERT_EQ(fast.final_line_counter, slow.final_line_counter) << round;
    ASSERT_EQ(records_of(fast.table), records_of(slow.table)) << round;
  }
}

// Observed, the scan keeps the whole names text: the records must not tell the difference.
struct QuietObserver : ScanObserver {
  // The callbacks do nothing: it is having an observer at all that makes the scan keep the whole
  // text.
  void ordinary_line(LineRead, std::string_view) override {}
  void header_line(LineRead) override {}
  void missed_line(LineRead, MissedLine) override {}
  void entry_block(const BlockReport&) override {}
  void headword(const HeadwordReport&) override {}
  void scan_end(LineRead) override {}
};

// The summary takes at most 39 bytes from after the hyphen, but the lines past them still count:
// 3000 continuation lines and two blocks of four lines end at 3008. The byte skipped after the
// hyphen may come from the next line, so a hyphen ending its line followed by xsum gives sum. A
// hyphen in bytes 0 to 3 is dropped with the indentation.
TEST(ScanManual, PastTheHyphenOnlyWhatTheSummaryTakesCounts) {
  const std::string kA = "\x82\xA0";  // a double-byte character
  // 79 bytes each, the most one line read keeps.
  const std::vector<std::string> many(3000, "    " + std::string(75, 'm'));
  std::vector<std::string> summary_then_many = {"    " + std::string(39, 's')};
  summary_then_many.insert(summary_then_many.end(), many.begin(), many.end());
  const ScanCase cases[] = {
      {"thousands of continuation lines after the hyphen",
       block("    w, v - ", many) + block("    after - a"),
       3008,
       {{-1, "w", std::string(39, 'm')}, {-1, "v", std::string(39, 'm')}, {-1, "after", "a"}}},
      {"a summary of exactly 39 bytes, then more lines",
       block("    w - ", summary_then_many),
       3005,
       {{-1, "w", std::string(39, 's')}}},
      {"a summary of 40 bytes",
       block("    w - " + std::string(40, 's')),
       4,
       {{-1, "w", std::string(39, 's')}}},
      {"a double-byte character across the field's end",
       block("    w - " + std::string(38, 's'), {"    " + kA + kA}),
       5,
       {{-1, "w", std::string(38, 's')}}},
      {"the hyphen in a continuation line",
       block("    alpha,", {"    beta - " + std::string(30, 's'), "    " + std::string(30, 't')}),
       6,
       {{-1, "alpha", std::string(30, 's') + std::string(9, 't')},
        {-1, "beta", std::string(30, 's') + std::string(9, 't')}}},
      {"the hyphen a line's last byte",
       block("    w -", {"    xsum", "    more"}),
       6,
       {{-1, "w", "summore"}}},
      {"a hyphen in the indentation does not count",
       block("  - w - s", {"    " + std::string(60, 'q')}),
       5,
       {{-1, "w", "s" + std::string(38, 'q')}}},
      {"further hyphens are summary",
       block("    w - a-b", {"    -c-", "    " + std::string(50, '-')}),
       6,
       {{-1, "w", "a-b-c-" + std::string(33, '-')}}},
  };
  for (const ScanCase& c : cases) {
    expect_scan(c);
    QuietObserver observer;
    ScanResult observed = scan_bytes(c.manual, kNever, &observer);
    EXPECT_EQ(records_of(observed.table), c.records) << c.what << ", observed";
  }
}

}  // namespace
