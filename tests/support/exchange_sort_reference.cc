/*
 * Sorts a table's records by name through a copy in a vector, writing them back in place, and
 * lists the first_line of each record so that a test can compare orders.
 */
#include "exchange_sort_reference.h"

#include "order.h"

ExchangeCounts exchange_sort_reference(EntryTable& table) {
  std::vector<IndexEntry> records;
  for (size_t k = 0; k < table.count; ++k) records.push_back(table.records[k]);
  ExchangeCounts counts = exchange_sort(records, [](const IndexEntry& a, const IndexEntry& b) {
    return compare_names(a.name, b.name) > 0;
  });
  for (size_t k = 0; k < table.count; ++k) table.records[k] = records[k];
  return counts;
}

std::vector<int16_t> first_lines(const EntryTable& table) {
  std::vector<int16_t> out;
  for (size_t k = 0; k < table.count; ++k) out.push_back(table.records[k].first_line);
  return out;
}
