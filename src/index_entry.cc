/*
 * Appends a record, first doubling the slots when all are used.
 */
#include "index_entry.h"

void append_entry(EntryTable& table, const IndexEntry& entry) {
  if (table.count == table.records.size()) table.records.resize(2 * table.records.size());
  table.records[table.count++] = entry;
}
