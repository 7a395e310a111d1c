// Records and tables made by hand, for the tests of the order and of the index's lines.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "format_entry.h"

inline IndexEntry entry(int16_t first_line, const char* name, const char* summary) {
  IndexEntry e = {};
  e.first_line = first_line;
  std::strncpy(e.name, name, kNameSize - 1);
  std::strncpy(e.summary, summary, kSummarySize - 1);
  return e;
}

inline EntryTable table_of(const std::vector<IndexEntry>& entries) {
  EntryTable table;
  for (const IndexEntry& e : entries) append_entry(table, e);
  return table;
}
