/*
 * Drives place_in_manual over an in-memory fake file and checks the line and column it gives for
 * each line read and offset asked about. places_of loads the fake, fills a ManualPlaces with
 * queries and names lines, and returns it with the answers written in. The tests compare those
 * answers with written tables, or with a second pass that has bytewise set. The fake is shared, so
 * it is reset before each pass.
 */
#include "check_places.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "check_findings.h"
#include "fake_file.h"
#include "random_manual.h"
#include "test_support.h"

namespace {

// The queries of a place case: a line read and an offset in it (CRs left out).
struct PlaceCase {
  const char* what;
  std::string manual;
  // Line reads and offsets count from 0, the lines and columns found from 1: {0, 0} in "a\nb\nc\n"
  // is found at {1, 1}.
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
  // EXPECT does not stop the helper, so after a failed pass the caller still compares whatever
  // places holds.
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
    // Small chunks split line ends and double-byte characters between reads, which must not move a
    // place.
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
  // The long rows put 0x1A at byte 65,536, so whether anything follows it shows only beyond the 64
  // KiB boundary. Where text_ended is false, end_of_text is expected to equal a default FilePlace.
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
    // The step is at least 1, so line reads are asked in ascending order, none twice. Offsets up
    // to 89 reach past the 80 bytes of a line read.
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
      // The same queries and names lines with bytewise set: this pass is the reference for the
      // fast one.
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

}  // namespace
