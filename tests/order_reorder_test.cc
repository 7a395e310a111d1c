/*
 * Tests that reorder_table puts at position k the whole record that stood at order[k]. Each record
 * is stamped with its old position in several fields, which are read back after the move. The
 * orders differ in their cycles, and the sizes go from an empty table to one record past a chunk
 * and beyond.
 */
#include "order_reorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace {

enum class Shape { kSame, kShuffled, kRotated, kReversed, kPairs, kShortCycles };

// One cycle through every position, many short ones, none, or whatever a shuffle gives.
std::vector<uint32_t> permutation(size_t size, Shape shape, uint32_t seed) {
  std::vector<uint32_t> order(size);
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 random(seed);
  switch (shape) {
    case Shape::kSame:
      break;
    case Shape::kShuffled:
      std::shuffle(order.begin(), order.end(), random);
      break;
    case Shape::kRotated:
      // An empty vector has no begin() + 1, hence the guard.
      if (size > 0) std::rotate(order.begin(), order.begin() + 1, order.end());
      break;
    case Shape::kReversed:
      std::reverse(order.begin(), order.end());
      break;
    case Shape::kPairs:
      // With an odd size the last position stays put: three records give 1, 0, 2.
      for (size_t k = 1; k < size; k += 2) std::swap(order[k - 1], order[k]);
      break;
    case Shape::kShortCycles: {
      std::vector<uint32_t> shuffled = order;
      std::shuffle(shuffled.begin(), shuffled.end(), random);
      for (size_t begin = 0; begin < size;) {
        size_t end = std::min(size, begin + 1 + random() % 20);
        // Each slice of 1 to 20 shuffled positions becomes one cycle, the last pointing back to
        // the first: 4, 7, 2 gives order[4] = 7, order[7] = 2, order[2] = 4. The slices do not
        // overlap, so order remains a permutation.
        for (size_t k = begin; k < end; ++k)
          order[shuffled[k]] = shuffled[k + 1 < end ? k + 1 : begin];
        begin = end;
      }
      break;
    }
  }
  return order;
}

TEST(ReorderTable, EachRecordGoesWhereTheOrderSays) {
  const size_t sizes[] = {0, 1, 2, 3, 10, 17, 40, kChunkRecords + 1, 5000};
  const Shape shapes[] = {Shape::kSame,     Shape::kShuffled, Shape::kRotated,
                          Shape::kReversed, Shape::kPairs,    Shape::kShortCycles};
  for (size_t size : sizes) {
    for (uint32_t seed = 0; seed < 12; ++seed) {
      EntryTable table;
      for (size_t k = 0; k < size; ++k) {
        IndexEntry entry = {};
        entry.first_line = static_cast<int16_t>(k);
        entry.last_line = static_cast<int16_t>(~k);
        entry.name[0] = static_cast<char>(k);
        // This stamp lies behind zero bytes, so copying summary as a string would lose it. With
        // name[0] it splits the position: 300 is stored as 44 and 1.
        entry.summary[kSummarySize - 2] = static_cast<char>(k >> 8);
        append_entry(table, entry);
      }
      std::vector<uint32_t> order = permutation(size, shapes[seed % 6], seed);
      // The copy is needed because reorder_table overwrites order, leaving order[k] == k
      // throughout.
      std::vector<uint32_t> expected = order;
      reorder_table(table, order);
      for (size_t k = 0; k < size; ++k) {
        uint32_t from = expected[k];
        ASSERT_EQ(table.records[k].first_line, static_cast<int16_t>(from)) << size << " " << seed;
        ASSERT_EQ(table.records[k].last_line, static_cast<int16_t>(~from)) << size;
        ASSERT_EQ(table.records[k].name[0], static_cast<char>(from)) << size;
        ASSERT_EQ(table.records[k].summary[kSummarySize - 2], static_cast<char>(from >> 8));
        ASSERT_EQ(order[k], k);
      }
    }
  }
}

}  // namespace
