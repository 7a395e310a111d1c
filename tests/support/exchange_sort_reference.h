// The exchange sort that the index's order of equal names comes from, kept as the reference
// that the product's n log n order is checked against: every pair i < j compared once, in
// order, and exchanged only when the item at i is greater.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format_entry.h"

struct ExchangeCounts {
  size_t comparisons = 0;
  size_t exchanges = 0;
};

template <class Item, class Greater>
ExchangeCounts exchange_sort(std::vector<Item>& items, Greater greater) {
  ExchangeCounts counts;
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    for (size_t j = i + 1; j < items.size(); ++j) {
      ++counts.comparisons;
      if (!greater(items[i], items[j])) continue;
      Item exchange = items[i];
      items[i] = items[j];
      items[j] = exchange;
      ++counts.exchanges;
    }
  }
  return counts;
}

// The table's records exchanged whole, by compare_names.
ExchangeCounts exchange_sort_reference(EntryTable& table);

// The tables of the tests number their records in first_line: this is their order.
std::vector<int16_t> first_lines(const EntryTable& table);
