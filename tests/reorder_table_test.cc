/*
 * Checks that moving a table's records by an index list puts record order[k] at place k, whole,
 * and leaves the list as 0, 1, 2 and so on.
 */
#include "reorder_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace {

TEST(ReorderTable, EachRecordGoesWhereTheOrderSays) {
  const size_t sizes[] = {0, 1, 2, 3, 10, kChunkRecords + 1, 5000};
  for (size_t size : sizes) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      EntryTable table;
      for (size_t k = 0; k < size; ++k) {
        IndexEntry entry = {};
        entry.first_line = static_cast<int16_t>(k);
        entry.last_line = static_cast<int16_t>(~k);
        entry.name[0] = static_cast<char>(k);
        // Two bytes far apart hold k, so a partly moved record shows: 4999 is 0x1387, with 0x87 in
        // name and 0x13 in summary.
        entry.summary[kSummarySize - 2] = static_cast<char>(k >> 8);
        append_entry(table, entry);
      }
      std::vector<uint32_t> order(size);
      std::iota(order.begin(), order.end(), 0);
      std::mt19937 random(seed);
      // Seed 1 keeps the identity order, in which no record changes place.
      if (seed > 1) std::shuffle(order.begin(), order.end(), random);
      // Kept because the call rewrites order.
      std::vector<uint32_t> expected = order;
      reorder_table(table, order);
      for (size_t k = 0; k < size; ++k) {
        uint32_t from = expected[k];
        ASSERT_EQ(table.records[k].first_line, static_cast<int16_t>(from)) << size;
        ASSERT_EQ(table.records[k].last_line, static_cast<int16_t>(~from)) << size;
        ASSERT_EQ(table.records[k].name[0], static_cast<char>(from)) << size;
        ASSERT_EQ(table.records[k].summary[kSummarySize - 2], static_cast<char>(from >> 8));
        ASSERT_EQ(order[k], k);
      }
    }
  }
}

}  // namespace
