// A part of the table's order by name (order.h): where the exchange sort of the index leaves
// each record, found in O(n log n) instead of by comparing every pair: the order of equal names
// that the index's reader depends on.
#pragma once

#include <cstdint>
#include <vector>

// The records' positions listed by name: every position once, the names in increasing order
// and the positions of one name in increasing order. starts[k] tells whether positions[k] has
// a greater name than positions[k - 1]; starts[0] is true. Fewer than 2^32 records.
struct NameGroups {
  std::vector<uint32_t> positions;
  std::vector<bool> starts;
};

// order[k] is the position of the record that the exchange sort leaves at k.
std::vector<uint32_t> exchange_order(const NameGroups& groups);
