// What the fuzz targets share: the manual held in memory behind the platform's FileOps, read
// in reads of a chosen size and failing at a chosen offset, the index collected in memory, and
// what must hold for every manual.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check_scan.h"
#include "format_entry.h"
#include "os_file.h"
#include "stream.h"

inline constexpr int kManualFd = 3;
inline constexpr int kIndexFd = 4;
inline constexpr uint64_t kNoFailure = UINT64_MAX;

// The manual in memory: threads may make reads at an offset at once, so it is set before a
// scan starts and only read while it runs.
struct MemoryManual {
  std::string_view bytes;
  size_t read_pos = 0;
  size_t read_chunk = kManualBlockSize;
  uint64_t fail_at = kNoFailure;  // a read that reaches this offset fails there
};
MemoryManual& memory_manual();
// Starts reading bytes afresh; the index collected so far is dropped, and a write that would
// take it past fail_write_after fails.
void reset_memory(std::string_view bytes, size_t read_chunk, uint64_t fail_at = kNoFailure,
                  uint64_t fail_write_after = kNoFailure);
extern const FileOps kMemoryOps;
// A stream of bytes afresh in memory, a regular file of their size.
void attach_memory_manual(ManualStream& manual, std::string_view bytes, size_t read_chunk,
                          uint64_t fail_at = kNoFailure);
const std::string& memory_index();

// What a scan leaves that the index is made of, and whether it read the whole manual.
struct Scanned {
  int16_t final_line_counter = 0;
  EntryTable table;
  bool read_failed = false;
};

bool same_records(const EntryTable& a, const EntryTable& b);
// Aborts, telling what differs, where the two are not the same.
void check_same(const Scanned& reference, const Scanned& scanned, const char* what);

[[noreturn]] void broken(const char* what, std::string_view line = {});
inline void check(bool holds, const char* what, std::string_view line = {}) {
  if (!holds) broken(what, line);
}

// The check on slices, cut for threads and scanned by as many, finds what the check on one
// stream, observer, found, with the same final line counter.
void check_on_slices(std::string_view manual_bytes, ManualCheck& observer,
                     int16_t final_line_counter, size_t threads, size_t cut_for);

// The index of a table sorted by name: one well-formed CR LF line per record, in order.
void check_index(std::string_view index, const EntryTable& table);
// The sort gives what the exchange sort gives, record for record.
void check_exchange_order(const EntryTable& sorted, const EntryTable& unsorted);
