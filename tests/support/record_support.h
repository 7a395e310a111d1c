// Records and tables made by hand, for the tests of the order and of the index's lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fake_file.h"
#include "format_entry.h"
#include "index_stream.h"
#include "index_writer.h"

// Builds entries and tables by hand and turns a table into index bytes or its last lines. Writing
// goes through the one shared fake file, so each call discards what that file held before.
inline IndexEntry entry(int16_t first_line, const char* name, const char* summary) {
  IndexEntry e = {};
  e.first_line = first_line;
  // strncpy adds no terminator when it cuts a long name; the zeroed entry supplies it.
  std::strncpy(e.name, name, kNameSize - 1);
  std::strncpy(e.summary, summary, kSummarySize - 1);
  return e;
}

inline EntryTable table_of(const std::vector<IndexEntry>& entries) {
  EntryTable table;
  for (const IndexEntry& e : entries) append_entry(table, e);
  return table;
}

inline std::string written_index(EntryTable& table) {
  reset_fake_file();
  IndexStream index;
  attach_index(index, kFakeFd, kFakeFileOps);
  write_index(table, index);
  // Output is read only after closing, and a failed close is reported without stopping the test.
  EXPECT_TRUE(close_index(index));
  return fake_file().output;
}

inline std::vector<int16_t> last_lines(const EntryTable& table) {
  std::vector<int16_t> out;
  for (size_t i = 0; i < table.count; ++i) out.push_back(table.records[i].last_line);
  return out;
}
