// The records that the scan collects and the index is written from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tuning.h"

inline constexpr size_t kNameSize = 17;     // a headword of at most 16 bytes and its NUL
inline constexpr size_t kSummarySize = 40;  // a summary of at most 39 bytes and its NUL
inline constexpr size_t kTableSize = 500;   // records a manual needs; more only grow the table

struct IndexEntry {
  int16_t first_line;
  int16_t last_line;
  char name[kNameSize];
  char summary[kSummarySize];
};

// The records in chunks that are allocated one at a time: growing the table never copies the
// records nor holds them twice, and at most one chunk stands unused. The first chunk alone
// holds kTableSize records, so a manual within that many headwords never allocates.
static_assert(kSmallSizes || kChunkRecords >= kTableSize);

struct RecordChunks {
  std::vector<std::vector<IndexEntry>> chunks =
      std::vector<std::vector<IndexEntry>>(1, std::vector<IndexEntry>(kChunkRecords));

  IndexEntry& operator[](size_t k) { return chunks[k / kChunkRecords][k % kChunkRecords]; }
  const IndexEntry& operator[](size_t k) const {
    return chunks[k / kChunkRecords][k % kChunkRecords];
  }
  // The slots there are, in use or not.
  size_t size() const { return chunks.size() * kChunkRecords; }
};

// count says how many of the records' slots are in use.
struct EntryTable {
  RecordChunks records;
  size_t count = 0;
};

void append_entry(EntryTable& table, const IndexEntry& entry);

// Line numbers are 16-bit and wrap as the index's reader expects: after 32767 comes -32768.
inline int16_t add_lines(int16_t line, int delta) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(line) + delta));
}

// The same for any count of line reads: only the count modulo the numbers matters.
inline constexpr uint64_t kLineNumbers = 65536;
inline int16_t add_reads(int16_t line, uint64_t reads) {
  return add_lines(line, static_cast<int>(reads % kLineNumbers));
}
