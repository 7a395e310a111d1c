// A part of the table's order by name (order.h): sorting the names' words with their
// positions, the bulk of ordering a large table.
#pragma once

#include <cstdint>

struct KeyedPosition {
  uint64_t word;
  uint32_t position;
};

inline bool keyed_less(const KeyedPosition& a, const KeyedPosition& b) {
  return a.word < b.word || (a.word == b.word && a.position < b.position);
}

// Sorts [begin, end) by keyed_less, in place: the same result as std::sort with it, since no
// two items have the same position, but in a few passes over the items instead of log n.
void sort_keyed(KeyedPosition* begin, KeyedPosition* end);
