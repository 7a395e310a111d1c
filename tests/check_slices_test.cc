// The check on slices of the manual, scanned by threads at once and read again in the same
// slices, held against the check on one stream: the findings, the lines they name and where
// each stands in the file, on every thread count, with findings on either side of a cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "check_findings.h"
#include "check_places.h"
#include "check_scan.h"
#include "scan_slices.h"
#include "scan_support.h"
#include "test_support.h"

namespace {

// All that the report is made of, as text, so that a difference shows where it is.
struct Checked {
  int16_t final_line_counter = 0;
  std::vector<std::string> findings;
  std::vector<LineRead> names_lines;
  std::vector<std::string> places;
  bool placed = false;
  bool operator==(const Checked&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Checked& c) {
  out << "final " << c.final_line_counter << (c.placed ? "" : ", not placed") << "\n";
  for (const std::string& f : c.findings) out << "  " << f << "\n";
  for (const std::string& p : c.places) out << "  at " << p << "\n";
  return out;
}

std::string place_text(const FilePlace& place) {
  return std::to_string(place.line) + ":" + std::to_string(place.column);
}

Checked checked(ManualCheck& check, int16_t final_line_counter, ManualPlaces& places, bool placed) {
  Checked out;
  out.final_line_counter = final_line_counter;
  for (const Finding& f : check.findings())
    out.findings.push_back(std::to_string(f.line) + " " + std::string(finding_name(f.kind)) +
                           " \"" + f.quoted + "\" " + std::to_string(f.other) + " " +
                           std::to_string(f.offset));
  out.names_lines = check.names_lines();
  out.placed = placed;
  for (const PlaceQuery& q : places.queries)
    out.places.push_back(std::to_string(q.line_read) + "/" + std::to_string(q.offset) + " " +
                         place_text(q.place));
  for (const FilePlace& nul : places.nul_places) out.places.push_back("nul " + place_text(nul));
  if (places.text_ended) out.places.push_back("end of text " + place_text(places.end_of_text));
  if (places.bytes_after_end) out.places.push_back("bytes after it");
  return out;
}

// The places the report asks for: each finding's byte, and the other line's first byte.
void ask(ManualCheck& check, ManualPlaces& places) {
  for (const Finding& f : check.findings()) {
    places.queries.push_back({f.line, f.offset, {}});
    if (names_other_line(f.kind)) places.queries.push_back({f.other, 0, {}});
  }
  std::sort(places.queries.begin(), places.queries.end(),
            [](const PlaceQuery& a, const PlaceQuery& b) {
              return a.line_read != b.line_read ? a.line_read < b.line_read : a.offset < b.offset;
            });
  places.queries.erase(std::unique(places.queries.begin(), places.queries.end(),
                                   [](const PlaceQuery& a, const PlaceQuery& b) {
                                     return a.line_read == b.line_read && a.offset == b.offset;
                                   }),
                       places.queries.end());
  places.names_lines = check.names_lines();
}

Checked one_stream(const std::string& bytes) {
  ManualStream manual;
  attach_fake_manual(manual, bytes, {"one stream"});
  ManualCheck check;
  EntryTable table;
  const int16_t final_line_counter = scan_manual(manual, table, &check);
  check.finish(table);
  ManualPlaces places;
  ask(check, places);
  reset_fake_file().input = bytes;
  const bool placed = place_in_manual(kFakeFileOps, kFakeFd, places);
  return checked(check, final_line_counter, places, placed);
}

Checked in_slices(const std::string& bytes, const std::vector<uint64_t>& from, size_t threads,
                  size_t read_chunk = kNever, size_t* slice_count = nullptr) {
  ManualStream manual;
  attach_fake_manual(manual, bytes, {"sliced", read_chunk});
  ManualCheck check;
  EntryTable table;
  std::vector<ManualSlice> slices;
  const int16_t final_line_counter =
      scan_for_check(manual, {.threads = threads, .places = from}, table, check, slices);
  check.finish(table);
  if (slice_count != nullptr) *slice_count = slices.size();
  ManualPlaces places;
  ask(check, places);
  const bool placed = place_in_slices(kFakeSliceOps, kFakeFd, slices, threads, places);
  return checked(check, final_line_counter, places, placed);
}

const std::string& kMarker = kMarkerText;

// An entry block of its own page, four line reads and a blank one.
std::string block(const std::string& names) {
  return kMarker + "\n\n    " + names + "\n\n";
}

std::string lines(size_t count) {
  return std::string(count, '\n');
}

// Where every LF of the manual ends: a cut may fall after each of them.
std::vector<uint64_t> after_each_line_feed(const std::string& bytes) {
  std::vector<uint64_t> places;
  for (size_t k = 0; k < bytes.size(); ++k)
    if (bytes[k] == '\n') places.push_back(k + 1);
  return places;
}

const size_t kThreadCounts[] = {1, 2, 3, 8};

struct SliceCase {
  const char* what;
  std::string manual;
};

std::vector<SliceCase> cases() {
  const std::string x17(17, 'x');
  return {
      {"a duplicate on each side",
       "ZOT one\n" + block("dup, a - s") + lines(8) + "ZOT two\n" + block("dup - t") + lines(4)},
      {"a page that spans the cuts", "ZOT page\n" + lines(6) + block("a - s") + lines(5) +
                                         block("b - s") + lines(5) + block("a, c - s") + lines(4)},
      {"blocks before the first header on either side", lines(4) + block("a - s") + lines(6) +
                                                            block("b - s") + lines(4) + "ZOT\n" +
                                                            block("c - s") + lines(4)},
      {"a line one byte off a marker, its names line after the cut",
       "ZOT\n" + lines(4) + " \x96\xBC\n" + "x\n" + "    a, b - s\n" + lines(4) + "   \x96\xBC\n" +
           "\n" + "    c - s\n" + lines(4) + " \x96\xBC\n" + "\n" + "body\n" + lines(4)},
      {"cut headwords colliding across the cuts", "ZOT\n" + block(x17 + " - s") + lines(5) +
                                                      "ZOT\n" + block(x17.substr(1) + "y - s") +
                                                      lines(5) + block(x17 + " - u") + lines(4)},
      {"a NUL in a names line and a 0x1A with bytes after it",
       "ZOT\n" + block("a - s") + lines(4) + kMarker + "\n\n" + std::string("    n\0l - s\n", 12) +
           lines(5) + "ZOT\n" + block("b - s") + "\x1A" + lines(4) + block("c - s")},
      {"CR LF line ends, a long line and one cut by its line read",
       "ZOT\r\n" + block("a, b - s") + std::string(200, 'u') + "\r\n" + lines(4) + "ZOT\r\n" +
           kMarker + "\r\n\r\n    " + std::string(90, 'h') + " - s\r\n" + lines(5) + block("c -x") +
           lines(4)},
      {"no LF at all", "ZOT" + std::string(300, 'a') + kMarker + std::string(200, 'b')},
  };
}

TEST(CheckInSlices, CutAfterEveryLineFeedAsOneStream) {
  for (const SliceCase& c : cases()) {
    const Checked expected = one_stream(c.manual);
    for (uint64_t place : after_each_line_feed(c.manual))
      for (size_t threads : kThreadCounts)
        ASSERT_EQ(in_slices(c.manual, {place}, threads), expected)
            << c.what << ", cut at " << place << ", " << threads << " threads";
  }
}

TEST(CheckInSlices, ManyCutsOnEveryThreadCount) {
  std::mt19937 random(31);
  for (const SliceCase& c : cases()) {
    const Checked expected = one_stream(c.manual);
    const std::vector<uint64_t> line_feeds = after_each_line_feed(c.manual);
    int sliced_rounds = 0;
    for (int round = 0; round < 40; ++round) {
      std::vector<uint64_t> from;
      for (size_t k = 1 + random() % 6; k > 0 && !line_feeds.empty(); --k)
        from.push_back(line_feeds[random() % line_feeds.size()]);
      std::sort(from.begin(), from.end());
      // One thread more than the slices can use besides the usual counts.
      for (size_t threads : {size_t{1}, size_t{2}, size_t{3}, size_t{8}, from.size() + 2}) {
        size_t slices = 0;
        ASSERT_EQ(in_slices(c.manual, from, threads, 1 + random() % 50, &slices), expected)
            << c.what << ", " << from.size() << " places, " << threads << " threads";
        sliced_rounds += slices > 1 ? 1 : 0;
      }
    }
    // A manual without LF has no cut, and is checked on one stream.
    if (std::string(c.what) == "no LF at all")
      EXPECT_EQ(sliced_rounds, 0) << c.what;
    else
      EXPECT_GT(sliced_rounds, 0) << c.what;
  }
}

// Line numbers past 16 bits: the note at read 32,768 and the first page whose numbers repeat
// an earlier page's, wherever the cuts fall around them.
TEST(CheckInSlices, LineNumbersThatWrapAndRepeat) {
  auto page = [](char headword) { return "ZOT\n" + block(std::string(1, headword) + " - s"); };
  const std::string manuals[] = {
      page('a') + lines(30000) + "ZOT\n" + page('b') + lines(40000) + page('c') + page('d'),
      block("a - s") + page('b') + lines(65530),
      page('a') + lines(65536) + page('a') + lines(3),
  };
  std::mt19937 random(37);
  for (const std::string& manual : manuals) {
    const Checked expected = one_stream(manual);
    ASSERT_FALSE(expected.findings.empty());
    const std::vector<uint64_t> line_feeds = after_each_line_feed(manual);
    for (int round = 0; round < 12; ++round) {
      std::vector<uint64_t> from;
      for (size_t k = 1 + random() % 8; k > 0; --k)
        from.push_back(line_feeds[random() % line_feeds.size()]);
      std::sort(from.begin(), from.end());
      for (size_t threads : kThreadCounts)
        ASSERT_EQ(in_slices(manual, from, threads), expected) << threads << " threads";
    }
  }
}

struct SecondReading {
  bool read;
  ManualPlaces places;
  size_t slices;
};

// Scans manual cut at place, then places its findings with the read at fail_at failing.
SecondReading read_again(const std::string& manual, uint64_t place, size_t fail_at) {
  ManualStream stream;
  attach_fake_manual(stream, manual, {"sliced"});
  ManualCheck check;
  EntryTable table;
  std::vector<ManualSlice> slices;
  scan_for_check(stream, {.threads = 2, .places = {place}}, table, check, slices);
  check.finish(table);
  SecondReading reading;
  ask(check, reading.places);
  fake_file().fail_read_at = fail_at;
  reading.read = place_in_slices(kFakeSliceOps, kFakeFd, slices, 2, reading.places);
  reading.slices = slices.size();
  return reading;
}

// A failed read of a byte that the placing needs is no place, as on one stream: here the
// names line of the block without a hyphen, and a line of a slice that holds a NUL.
TEST(CheckInSlices, AFailedSecondReadingIsNoPlace) {
  const std::string manual = "ZOT\n" + block("a - s") + lines(8) + block("b") + lines(4);
  for (uint64_t place : after_each_line_feed(manual))
    EXPECT_FALSE(read_again(manual, place, manual.find("    b")).read) << place;
  const std::string with_nul =
      "ZOT\n" + block("a - s") + lines(8) + std::string("x\0y\n", 4) + block("b - s") + lines(4);
  for (uint64_t place : after_each_line_feed(with_nul))
    EXPECT_FALSE(read_again(with_nul, place, with_nul.find('\0') + 1).read) << place;
}

// Past the last byte asked about, a slice that the scan read whole and found no NUL in is not
// read again: its lines are the scan's count, and the places are those of one stream.
TEST(CheckInSlices, NoByteOfASliceIsReadAgainPastTheLastAsked) {
  const std::string manual = "ZOT\n" + block("a - s") + lines(8) + block("b") + lines(4) +
                             "ZOT two\n" + block("c - s") + lines(6);
  const Checked expected = one_stream(manual);
  for (uint64_t place : after_each_line_feed(manual)) {
    SecondReading reading = read_again(manual, place, manual.size() - 3);
    // Without a cut after place, the one stream reads the whole manual again.
    if (reading.slices < 2) continue;
    EXPECT_TRUE(reading.read) << place;
    // Held against the one stream's by the same comparison the other tests make.
    EXPECT_EQ(in_slices(manual, {place}, 2), expected) << place;
  }
}

// The check that is told every line, as the scan loop reads it: the reference for the one
// that lets the scan pass over lines.
class EveryLineCheck : public ManualCheck {
 public:
  bool passes_ordinary_lines(LineRead) const override { return false; }
};

// Lines of every kind that the passing over must not miss: one byte off a marker, with the
// marker's lead byte elsewhere, behind CRs and past a line read's 80 bytes.
std::string random_manual(std::mt19937& random, size_t lines) {
  const std::string pieces[] = {"ZOT title",
                                kMarker,
                                "",
                                "    alpha, beta - sum mary",
                                "    gamma,",
                                " cont",
                                "body text",
                                " \x96\xBC",
                                "   \x96\xBC x",
                                "xx\x96\xBC",
                                " \x96\r\xBC",
                                "\x96\x40\x96\xBC text",
                                std::string(79, 'v') + " \x96\xBC",
                                std::string(160, 'u') + "   \x96\xBC",
                                "a\rb",
                                "\r",
                                "    b -x"};
  std::string manual;
  for (size_t i = 0; i < lines; ++i) {
    manual += pieces[random() % std::size(pieces)];
    manual += random() % 3 == 0 ? "\n" : "\r\n";
  }
  return manual;
}

TEST(CheckPassingLines, FindsWhatTheCheckToldEveryLineFinds) {
  std::mt19937 random(41);
  for (int round = 0; round < 60; ++round) {
    // Some over several blocks of the stream.
    const std::string manual = random_manual(random, round % 10 == 0 ? 12000 : random() % 300);
    for (size_t chunk : {kNever, size_t{7}}) {
      EveryLineCheck reference;
      ScanResult expected = scan_bytes(manual, chunk, &reference);
      reference.finish(expected.table);
      ManualCheck check;
      ScanResult scanned = scan_bytes(manual, chunk, &check);
      check.finish(scanned.table);
      ManualPlaces places;
      ask(check, places);
      ManualPlaces expected_places;
      ask(reference, expected_places);
      EXPECT_EQ(checked(check, scanned.final_line_counter, places, true),
                checked(reference, expected.final_line_counter, expected_places, true))
          << "round " << round << ", reads of " << chunk;
    }
  }
}

}  // namespace
