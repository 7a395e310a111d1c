/*
 * Tests the way from records to index bytes: the decimal form of a line number, the last line
 * given to each entry, and the finished text lines. Small tables are built in memory and their
 * output is compared with literal bytes. Last lines depend on the neighbouring records, so they
 * are assigned before a sort by name moves those records.
 */
#include "index_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_file.h"
#include "index_stream.h"
#include "order.h"
#include "record_support.h"

namespace {

// Zeros pad to five characters with the minus sign counted in: -42 becomes -0042. From -10000 down
// the digits alone fill five places, so the field grows to six.
TEST(FormatNumberField, FiveCharactersWithZerosAfterTheSign) {
  const struct {
    int16_t value;
    const char* field;
  } cases[] = {
      {0, "00000"},       {42, "00042"},    {32767, "32767"}, {-2, "-0002"},
      {-42, "-0042"},     {-999, "-0999"},  {-9999, "-9999"}, {-10000, "-10000"},
      {-32768, "-32768"}, {10000, "10000"}, {7, "00007"},
  };
  for (const auto& c : cases) {
    char field[kNumberFieldMax];
    size_t size = format_number_field(c.value, field);
    // The returned size delimits the text, so the comparison needs no terminator in field.
    EXPECT_EQ(std::string(field, size), c.field) << c.value;
  }
}

// Neighbours with equal first lines share a last line, one less than the next different first
// line, or than the final counter at the end. In {0, 40, 0} with 100 the zeros are not neighbours:
// the first gets 39, 40 gets 0 - 1 = -1, and the last gets 99. The subtraction wraps in 16 bits,
// so -32768 gives 32767.
TEST(AssignLastLines, PageEnds) {
  const struct {
    const char* what;
    std::vector<int16_t> first_lines;
    int16_t final_line_counter;
    std::vector<int16_t> last_lines;
  } cases[] = {
      {"one record", {5}, 120, {119}},
      {"same page runs", {0, 0, 0, 40, 40}, 100, {39, 39, 39, 99, 99}},
      {"equal first lines apart", {0, 40, 0}, 100, {39, -1, 99}},
      {"first line -2", {-2, -2, 38}, 50, {37, 37, 49}},
      {"no lines read", {-1}, 0, {-1}},
      {"across the wrap", {32766, -32768}, -32000, {32767, -32001}},
      {"the final counter wraps", {-2}, -32768, {32767}},
  };
  for (const auto& c : cases) {
    EntryTable table;
    for (int16_t line : c.first_lines) append_entry(table, entry(line, "n", ""));
    assign_last_lines(table, c.final_line_counter);
    EXPECT_EQ(last_lines(table), c.last_lines) << c.what;
  }
  EntryTable empty;
  assign_last_lines(empty, 10);
  EXPECT_EQ(empty.count, 0u);
}

TEST(WriteIndex, LinesByteForByte) {
  const struct {
    const char* what;
    IndexEntry record;
    int16_t last_line;
    std::string line;
  } cases[] = {
      {"spaces anywhere", entry(1, "n", "  a b  "), 2, "00001 00002 n --a-b--\r\n"},
      {"a summary of one space", entry(1, "n", " "), 2, "00001 00002 n -\r\n"},
      {"an empty summary", entry(1, "n", ""), 2, "00001 00002 n \r\n"},
      {"an empty name", entry(1, "", "s"), 2, "00001 00002  s\r\n"},
      {"full-width space untouched", entry(1, "n", "a\x81\x40z"), 2,
       "00001 00002 n a\x81\x40z\r\n"},
      {"bytes pass unchanged", entry(1, "\x82\xA0\t", "\x1A\t\xFF"), 2,
       "00001 00002 \x82\xA0\t \x1A\t\xFF\r\n"},
      {"negative lines", entry(-2, "n", "s"), -32768, "-0002 -32768 n s\r\n"},
      {"line 32768", entry(static_cast<int16_t>(32768 - 65536), "n", "s"), 32767,
       "-32768 32767 n s\r\n"},
  };
  for (const auto& c : cases) {
    EntryTable table = table_of({c.record});
    table.records[0].last_line = c.last_line;
    // Taken before written_index runs, because that call turns a summary's spaces into hyphens in
    // the table it is given.
    EntryTable in_memory = table;
    EXPECT_EQ(written_index(table), c.line) << c.what;
    // The bytes the check holds against the index on disk are the stream's, to the last one.
    EXPECT_EQ(index_bytes(in_memory), c.line) << c.what;
  }
  EntryTable empty;
  EXPECT_EQ(written_index(empty), "");
  EXPECT_EQ(index_bytes(empty), "");
}

TEST(WriteIndex, SpacesBecomeHyphensInTheTable) {
  EntryTable table = table_of({entry(1, "n", "a b")});
  written_index(table);
  EXPECT_STREQ(table.records[0].summary, "a-b");
}

// Names compare as unsigned bytes: 0x8C follows 'z' (0x7A), while as a signed char it would be
// negative and come first. The empty name precedes all others.
TEST(WriteIndex, ShiftJisNamesSortAfterAscii) {
  EntryTable table = table_of(
      {entry(1, "\x8C\xA9", "k"), entry(1, "zeta", "z"), entry(1, "", "e"), entry(1, "ab", "p")});
  assign_last_lines(table, 10);
  sort_entries_by_name(table);
  EXPECT_EQ(written_index(table),
            "00001 00009  e\r\n"
            "00001 00009 ab p\r\n"
            "00001 00009 zeta z\r\n"
            "00001 00009 \x8C\xA9 k\r\n");
}

}  // namespace
