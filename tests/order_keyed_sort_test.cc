/*
 * Compares sort_keyed with std::sort under keyed_less on pairs of word and position. The inputs
 * run from empty to 70000 items and from equal words to random ones.
 */
#include "order_keyed_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

bool same(const std::vector<KeyedPosition>& a, const std::vector<KeyedPosition>& b) {
  // Given both end iterators, std::equal also returns false when the lengths differ.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const KeyedPosition& x, const KeyedPosition& y) {
                      return x.word == y.word && x.position == y.position;
                    });
}

// Words drawn from a few shapes: the same for all, a handful, sharing their first bytes, or
// anything, with positions in any order.
uint64_t draw_word(int shape, std::mt19937_64& random) {
  switch (shape) {
    case 0:
      return 0x7A6F745F77000000;
    case 1:
      return random() % 4;
    case 2:
      return 0x7A6F745F77000000 | (random() & 0xFFFF);
    case 3:
      // The shift binds tighter than the |, so the top and bottom bytes each get 0 to 2 and the
      // six between stay zero: 2 and 1 give 0x0200000000000001.
      return random() % 3 << 56 | random() % 3;
    default:
      return random();
  }
}

TEST(SortKeyed, SameAsAComparisonSort) {
  const size_t sizes[] = {0, 1, 2, 63, 64, 65, 200, 1000, 5000, 70000};
  for (int shape = 0; shape <= 4; ++shape) {
    for (size_t size : sizes) {
      std::mt19937_64 random(static_cast<uint64_t>(shape) * 1000 + size);
      std::vector<KeyedPosition> items;
      for (uint32_t k = 0; k < size; ++k) items.push_back({draw_word(shape, random), k});
      std::shuffle(items.begin(), items.end(), random);
      std::vector<KeyedPosition> expected = items;
      // No two items share a position, so ties in word are settled and the unstable std::sort has
      // one possible result.
      std::sort(expected.begin(), expected.end(), keyed_less);
      sort_keyed(items.data(), items.data() + items.size());
      ASSERT_TRUE(same(items, expected)) << "shape " << shape << ", size " << size;
    }
  }
}

TEST(SortKeyed, PositionsDecideAmongEqualWordsAcrossEveryByte) {
  std::vector<KeyedPosition> items;
  // Multiplying by an odd number modulo 2^32 never repeats a value, so the positions are distinct
  // yet spread over all four bytes: k = 2 gives 1013904226.
  for (uint32_t k = 0; k < 3000; ++k) items.push_back({42, k * 2654435761u});
  std::vector<KeyedPosition> expected = items;
  std::sort(expected.begin(), expected.end(), keyed_less);
  sort_keyed(items.data(), items.data() + items.size());
  EXPECT_TRUE(same(items, expected));
}

}  // namespace
