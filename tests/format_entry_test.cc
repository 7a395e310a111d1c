/*
 * Checks that records appended to an entry table keep their place and content while the table
 * grows by whole chunks. Each record is built from its own position, so a lost, moved or
 * overwritten one shows up when the table is read back. The counts cluster around the chunk
 * boundary, where growth happens, and a copied table must not share chunks with its source.
 */
#include "format_entry.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

IndexEntry numbered(size_t k) {
  IndexEntry entry = {};
  entry.first_line = static_cast<int16_t>(k);
  // The remainder keeps the name to "n99999" at most, six characters and the terminator.
  std::snprintf(entry.name, kNameSize, "n%u", static_cast<unsigned>(k % 100000));
  return entry;
}

TEST(EntryTable, RecordsStayWhereTheyWereAppendedAcrossChunks) {
  const size_t counts[] = {
      0,   1, kTableSize, kChunkRecords - 1, kChunkRecords, kChunkRecords + 1, 3 * kChunkRecords,
      5000};
  for (size_t count : counts) {
    EntryTable table;
    for (size_t k = 0; k < count; ++k) append_entry(table, numbered(k));
    ASSERT_EQ(table.count, count);
    EXPECT_GE(table.records.size(), count);
    // Spare room stays under one chunk: a table of exactly kChunkRecords records must not have a
    // second chunk yet. An empty table may already hold its first chunk, hence the one extra at
    // count 0.
    EXPECT_LT(table.records.size(), count + kChunkRecords + (count == 0)) << count;
    for (size_t k = 0; k < count; ++k) {
      ASSERT_EQ(table.records[k].first_line, static_cast<int16_t>(k)) << count;
      ASSERT_STREQ(table.records[k].name, numbered(k).name) << count;
    }
  }
}

TEST(EntryTable, ATableWithinItsFirstChunkHasRoomForAManual) {
  EntryTable table;
  EXPECT_EQ(table.count, 0u);
  EXPECT_GE(table.records.size(), kTableSize);
  for (size_t k = 0; k < kTableSize; ++k) append_entry(table, numbered(k));
  EXPECT_EQ(table.records.chunks.size(), 1u);
}

TEST(EntryTable, ACopyIsATableOfItsOwn) {
  EntryTable table;
  // Ten records past the first chunk make the copy cover more than one; a shared chunk would carry
  // the -1 written below back into the original.
  for (size_t k = 0; k < kChunkRecords + 10; ++k) append_entry(table, numbered(k));
  EntryTable copy = table;
  copy.records[3].first_line = -1;
  append_entry(copy, numbered(9999));
  EXPECT_EQ(table.records[3].first_line, 3);
  EXPECT_EQ(table.count, kChunkRecords + 10);
  EXPECT_EQ(copy.records[kChunkRecords + 10].first_line, 9999);
}

}  // namespace
