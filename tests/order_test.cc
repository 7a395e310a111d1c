/*
 * Checks name comparison and the name sort, first on hand-written cases, then against a reference
 * sort on seeded random tables. The order of equal names is part of what is checked, so where ties
 * matter the records carry distinct first_line values as tags, and the tests compare the sequence
 * of tags. One test takes a small table through last-line assignment, sorting and writing, in that
 * order.
 */
#include "order.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "exchange_sort_reference.h"
#include "format_entry.h"
#include "record_support.h"

namespace {

TEST(CompareNames, UnsignedBytesShorterPrefixFirst) {
  const struct {
    const char* a;
    const char* b;
    // Compared for equality, so the right sign is not enough: the result has to be exactly -1, 0
    // or 1.
    int16_t result;
  } cases[] = {
      {"beta", "beta", 0},
      {"", "", 0},
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"", "a", -1},
      {"a", "", 1},
      {"\x82\xA0", "zeta", 1},
      {"zeta", "\xB1", -1},
      {"\x82\xA0", "\x82\x9F", 1},
      {"9", "A", -1},
      {"Z", "_", -1},
      {"_", "a", -1},
      {"Zed", "alpha", -1},
      {"a", "B", 1},
      {"\x7F", "\x80", -1},
      {"abcdefgh", "abcdefghi", -1},
      {"abcdefghX", "abcdefghY", -1},
      {"abcdefghijklmnop", "abcdefghijklmnoo", 1},
      {"abcdefghijklmnop", "abcdefghijklmnop", 0},
      {"abcdefghijklmno", "abcdefghijklmnop", -1},
      {"abcdefgh\x82\xA0", "abcdefgh\x82\x9F", 1},
      {"abcdefg\xFF", "abcdefgh", 1},
  };
  // Whatever follows the NUL in a field does not count.
  for (char rest : {'\0', '\xFF', 'a'}) {
    for (const auto& c : cases) {
      char a[kNameSize], b[kNameSize];
      std::memset(a, rest, kNameSize);
      // With 'a' as filler the second field gets 'b', so the bytes after the NUL differ: a
      // comparison that ran past the end of "beta" would tell the two equal names apart.
      std::memset(b, rest == 'a' ? 'b' : rest, kNameSize);
      std::strcpy(a, c.a);
      std::strcpy(b, c.b);
      EXPECT_EQ(compare_names(a, b), c.result) << '"' << c.a << "\" vs \"" << c.b << '"';
    }
  }
}

TEST(SortEntriesByName, EqualNamesKeepTheExchangeSortsOrder) {
  EntryTable pqr = table_of({entry(10, "b", "P"), entry(20, "b", "Q"), entry(30, "a", "R")});
  sort_entries_by_name(pqr);
  // One exchange of the first and last records sorts this table and reverses the two b records; a
  // stable sort would give 30, 10, 20.
  EXPECT_EQ(first_lines(pqr), (std::vector<int16_t>{30, 20, 10}));

  EntryTable bba = table_of({entry(1, "b", "first"), entry(2, "b", "second"), entry(3, "a", "")});
  sort_entries_by_name(bba);
  EXPECT_EQ(first_lines(bba), (std::vector<int16_t>{3, 2, 1}));

  EntryTable empty;
  sort_entries_by_name(empty);
  EXPECT_EQ(empty.count, 0u);
  EntryTable one = table_of({entry(1, "x", "")});
  sort_entries_by_name(one);
  EXPECT_EQ(first_lines(one), (std::vector<int16_t>{1}));
}

TEST(SortEntriesByName, FullTableIsSortedInByteOrder) {
  EntryTable table;
  const char* names[] = {"zeta", "\x82\xA0", "", "Zed", "_tmp", "9lives", "ab", "abc", "\xB1"};
  for (int round = 0; round < 60; ++round)
    for (const char* name : names)
      append_entry(table, entry(static_cast<int16_t>(round), name, ""));
  sort_entries_by_name(table);
  for (size_t i = 1; i < table.count; ++i)
    EXPECT_LE(compare_names(table.records[i - 1].name, table.records[i].name), 0);
  EXPECT_STREQ(table.records[0].name, "");
  // 0xB1 sorts last as an unsigned byte; as signed chars, both high-byte names would come before
  // the ASCII ones and zeta would end the table.
  EXPECT_STREQ(table.records[table.count - 1].name, "\xB1");
}

TEST(IndexOrdering, WorkedExample) {
  EntryTable table =
      table_of({entry(0, "beta", "Greek letters"), entry(0, "alpha", "Greek letters"),
                entry(40, "Zed", "last one"), entry(75, "_tmp", "scratch area"),
                entry(75, "beta", "other meaning")});
  // Must run before the sort, as a last line comes from the next larger first line in table order:
  // 40 - 1 = 39, 75 - 1 = 74, and 120 - 1 = 119 for the final entries.
  assign_last_lines(table, 120);
  EXPECT_EQ(last_lines(table), (std::vector<int16_t>{39, 39, 74, 119, 119}));
  sort_entries_by_name(table);
  EXPECT_EQ(written_index(table),
            "00040 00074 Zed last-one\r\n"
            "00075 00119 _tmp scratch-area\r\n"
            "00000 00039 alpha Greek-letters\r\n"
            "00000 00039 beta Greek-letters\r\n"
            "00075 00119 beta other-meaning\r\n");
}

// Tables of random names from an alphabet, each record told apart by its first_line.
EntryTable random_table(const std::vector<std::string>& alphabet, size_t size, uint32_t seed) {
  // The standard fixes this generator's output for a given seed, so a failing size and seed can be
  // repeated.
  std::mt19937 random(seed);
  EntryTable table;
  for (size_t k = 0; k < size; ++k) {
    // Zeroed first, because the memcpy below brings no NUL: a name must be shorter than the field.
    IndexEntry entry = {};
    entry.first_line = static_cast<int16_t>(k);
    const std::string& name = alphabet[random() % alphabet.size()];
    std::memcpy(entry.name, name.data(), name.size());
    append_entry(table, entry);
  }
  return table;
}

TEST(SortEntriesByName, MatchesTheExchangeSortOnTables) {
  const struct {
    const char* what;
    std::vector<std::string> alphabet;
  } cases[] = {
      {"short names", {"b", "a", "ab", ""}},
      {"one name", {"same"}},
      {"differing only past byte 8",
       {"abcdefghX", "abcdefghY", "abcdefgh", "abcdefghijklmnop", "abcdefghijklmnoo"}},
      {"differing only in the last byte", {"0123456789abcdeg", "0123456789abcdef"}},
      {"bytes of 0x80 and above", {"\x82\xA0", "\x82\x9F", "\xFF", "\x80", "zeta", "\x7F"}},
      {"Shift-JIS past byte 8", {"abcdefgh\x82\xA0", "abcdefgh\x82\x9F", "abcdefgh\xFF\xFF"}},
  };
  const size_t sizes[] = {0, 1, 2, 3, 7, 16, 100, 600};
  for (const auto& c : cases) {
    for (size_t size : sizes) {
      for (uint32_t seed = 1; seed <= 2; ++seed) {
        EntryTable product = random_table(c.alphabet, size, seed);
        // Copied before sorting, so that both sorts start from the same order; the order of ties
        // depends on it.
        EntryTable reference = product;
        sort_entries_by_name(product);
        exchange_sort_reference(reference);
        ASSERT_EQ(first_lines(product), first_lines(reference))
            << c.what << ", size " << size << ", seed " << seed;
      }
    }
  }
}

}  // namespace
