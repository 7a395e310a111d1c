#include "order_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "exchange_sort_reference.h"
#include "format_entry.h"
#include "order.h"

namespace {

using Ranks = std::vector<uint32_t>;

// The exchange sort on the names' ranks makes the same exchanges as on the names, since only
// the results of the comparisons decide them. Returns the positions in their final order.
std::vector<uint32_t> reference_order(const Ranks& ranks) {
  std::vector<std::pair<uint32_t, uint32_t>> items;
  for (uint32_t k = 0; k < ranks.size(); ++k) items.emplace_back(ranks[k], k);
  exchange_sort(items, [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<uint32_t> order;
  for (const auto& item : items) order.push_back(item.second);
  return order;
}

NameGroups groups_of(const Ranks& ranks) {
  NameGroups groups;
  for (uint32_t k = 0; k < ranks.size(); ++k) groups.positions.push_back(k);
  std::stable_sort(groups.positions.begin(), groups.positions.end(),
                   [&](uint32_t a, uint32_t b) { return ranks[a] < ranks[b]; });
  for (size_t k = 0; k < ranks.size(); ++k)
    groups.starts.push_back(k == 0 || ranks[groups.positions[k]] != ranks[groups.positions[k - 1]]);
  return groups;
}

TEST(ExchangeOrder, KnownOrders) {
  const struct {
    const char* what;
    Ranks ranks;
    std::vector<uint32_t> order;
  } cases[] = {
      {"empty", {}, {}},
      {"one", {0}, {0}},
      {"b, b, a", {1, 1, 0}, {2, 1, 0}},
      {"the worked example: beta, alpha, Zed, _tmp, beta", {3, 2, 0, 1, 3}, {2, 3, 1, 0, 4}},
      {"equal names stay", {0, 0, 0, 0}, {0, 1, 2, 3}},
      {"sorted stays", {0, 1, 2, 3}, {0, 1, 2, 3}},
      {"reversed", {3, 2, 1, 0}, {3, 2, 1, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exchange_order(groups_of(c.ranks)), c.order) << c.what;
    EXPECT_EQ(reference_order(c.ranks), c.order) << c.what;
  }
}

// Random ranks drawn with the given weights, the same for the same seed.
Ranks random_ranks(size_t size, const std::vector<unsigned>& weights, uint32_t seed) {
  std::mt19937 random(seed);
  unsigned total = 0;
  for (unsigned w : weights) total += w;
  Ranks ranks;
  for (size_t k = 0; k < size; ++k) {
    unsigned draw = random() % total;
    uint32_t rank = 0;
    while (draw >= weights[rank]) draw -= weights[rank++];
    ranks.push_back(rank);
  }
  return ranks;
}

// Names by rank, in increasing order: short ones, and ones that differ only past byte 8 and in
// bytes of 0x80 and above.
using RankedNames = std::vector<const char*>;
const RankedNames kShortNames = {"", "a", "ab", "b"};
const RankedNames kLongNames = {"abcdefgh", "abcdefgh\x82\x9F", "abcdefgh\x82\xA0", "\x82\xA0"};

// The records take their names by rank and are told apart by their first_line.
EntryTable ranked_table(const Ranks& ranks, const RankedNames& names) {
  EntryTable table;
  for (size_t k = 0; k < ranks.size(); ++k) {
    IndexEntry entry = {};
    entry.first_line = static_cast<int16_t>(k);
    std::strcpy(entry.name, names[ranks[k]]);
    append_entry(table, entry);
  }
  return table;
}

// The whole sort on a table with those names leaves the records in the given order.
void expect_sorted_as(const Ranks& ranks, const RankedNames& names,
                      const std::vector<uint32_t>& expected, const std::string& what) {
  EntryTable table = ranked_table(ranks, names);
  sort_entries_by_name(table);
  for (size_t k = 0; k < table.count; ++k)
    ASSERT_EQ(table.records[k].first_line, static_cast<int16_t>(expected[k]))
        << what << " at " << k;
}

TEST(ExchangeOrder, RankedNamesIncrease) {
  for (const RankedNames* names : {&kShortNames, &kLongNames}) {
    for (size_t r = 1; r < names->size(); ++r) {
      char a[kNameSize] = {}, b[kNameSize] = {};
      std::strcpy(a, (*names)[r - 1]);
      std::strcpy(b, (*names)[r]);
      ASSERT_EQ(compare_names(a, b), -1) << r;
    }
  }
}

TEST(ExchangeOrder, MatchesTheExchangeSortOnFewDistinctNames) {
  const std::vector<std::vector<unsigned>> alphabets = {
      {1},       {1, 1},       {1, 9},       {9, 1},       {1, 1, 1},
      {1, 5, 1}, {1, 1, 1, 1}, {8, 1, 1, 8}, {1, 2, 4, 8}, {8, 4, 2, 1},
  };
  const size_t sizes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 31, 64, 100, 257, 1000, 2000};
  for (size_t a = 0; a < alphabets.size(); ++a) {
    for (size_t size : sizes) {
      for (uint32_t seed = 1; seed <= 3; ++seed) {
        Ranks ranks = random_ranks(size, alphabets[a], seed * 1000 + static_cast<uint32_t>(a));
        std::string what = "alphabet " + std::to_string(a) + ", size " + std::to_string(size) +
                           ", seed " + std::to_string(seed);
        std::vector<uint32_t> expected = reference_order(ranks);
        ASSERT_EQ(exchange_order(groups_of(ranks)), expected) << what;
        expect_sorted_as(ranks, kShortNames, expected, what);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Past the 2,000 records of the test above, in names that differ past byte 8: a table of
// nine chunks and a Fenwick tree of up to thirteen levels. Every line and branch of the sort
// that runs at 20,000 records runs here too (gcov counts them alike), at a twentieth of the
// reference's quadratic cost.
constexpr size_t kLargeTable = 4500;

TEST(ExchangeOrder, MatchesTheExchangeSortOnLargeTables) {
  const std::vector<std::vector<unsigned>> alphabets = {{1}, {1, 1}, {1, 3, 3, 1}};
  for (size_t a = 0; a < alphabets.size(); ++a) {
    Ranks ranks = random_ranks(kLargeTable, alphabets[a], 77 + static_cast<uint32_t>(a));
    std::vector<uint32_t> expected = reference_order(ranks);
    ASSERT_EQ(exchange_order(groups_of(ranks)), expected) << "alphabet " << a;
    expect_sorted_as(ranks, kLongNames, expected, "alphabet " + std::to_string(a));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
