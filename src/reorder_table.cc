#include "reorder_table.h"

// Follows the cycles of the permutation so that every record moves once, through the one
// exchange record.
void reorder_table(EntryTable& table, std::vector<uint32_t>& order) {
  for (uint32_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    IndexEntry exchange = table.records[start];
    uint32_t k = start;
    while (order[k] != start) {
      uint32_t from = order[k];
      table.records[k] = table.records[from];
      order[k] = k;
      k = from;
    }
    table.records[k] = exchange;
    order[k] = k;
  }
}
