/*
 * Appends a record, adding one chunk when all slots are used.
 */
#include "format_entry.h"

void append_entry(EntryTable& table, const IndexEntry& entry) {
  if (table.count == table.records.size()) table.records.chunks.emplace_back(kChunkRecords);
  table.records[table.count++] = entry;
}
