/*
 * Pins the reference sort itself to orders and counts worked out by hand, so that other tests can
 * rely on it. Each table numbers its records by their starting position, which shows where equal
 * names end up.
 */
#include "exchange_sort_reference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "format_entry.h"

namespace {

EntryTable table_of(const std::vector<const char*>& names) {
  EntryTable table;
  for (size_t k = 0; k < names.size(); ++k) {
    IndexEntry entry = {};
    entry.first_line = static_cast<int16_t>(k);
    // The entry is zeroed and the copy stops one byte short of the field, so a terminator always
    // remains.
    std::strncpy(entry.name, names[k], kNameSize - 1);
    append_entry(table, entry);
  }
  return table;
}

TEST(ExchangeSortReference, EveryPairComparedExchangesAsTheIndexHasThem) {
  // For b, b, a: records 0 and 1 are equal, 0 and 2 are exchanged, then the two b's compare equal,
  // giving 2, 1, 0 after three comparisons and one exchange.
  const struct {
    const char* what;
    std::vector<const char*> names;
    std::vector<int16_t> order;
    size_t comparisons;
    size_t exchanges;
  } cases[] = {
      {"empty", {}, {}, 0, 0},
      {"one", {"x"}, {0}, 0, 0},
      {"b, b, a", {"b", "b", "a"}, {2, 1, 0}, 3, 1},
      {"the worked example", {"beta", "alpha", "Zed", "_tmp", "beta"}, {2, 3, 1, 0, 4}, 10, 5},
  };
  for (const auto& c : cases) {
    EntryTable table = table_of(c.names);
    ExchangeCounts counts = exchange_sort_reference(table);
    EXPECT_EQ(first_lines(table), c.order) << c.what;
    EXPECT_EQ(counts.comparisons, c.comparisons) << c.what;
    EXPECT_EQ(counts.exchanges, c.exchanges) << c.what;
  }
}

TEST(ExchangeSortReference, FullTableMakesEveryComparison) {
  const char* names[] = {"zeta", "\x82\xA0", "", "Zed", "_tmp", "9lives", "ab", "abc", "\xB1"};
  std::vector<const char*> all;
  for (int round = 0; round < 60; ++round)
    for (const char* name : names) all.push_back(name);
  EntryTable table = table_of(all);
  // Nine names repeated 60 times make 540 records, hence 540 * 539 / 2 = 145530 comparisons.
  EXPECT_EQ(exchange_sort_reference(table).comparisons, all.size() * (all.size() - 1) / 2);
}

}  // namespace
