// Scanning a manual held in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fake_file.h"
#include "index_entry.h"
#include "manual_scanner.h"
#include "manual_stream.h"
#include "scan_observer.h"

struct ScanResult {
  int16_t final_line_counter;
  EntryTable table;
};

// How the stream is set up to read the manual: the reads' size, and its own choices.
struct StreamSetup {
  const char* what;
  size_t read_chunk = kNever;
  bool bytewise = false;
  size_t read_ahead_after = kReadAheadAfter;
  size_t read_ahead_prepares_at = kPrepareWhenAhead;
};

// The plain path, byte by byte, that every other setup must agree with.
inline const StreamSetup kBytewise = {"a byte at a time", kNever, true, kNoReadAhead};

inline void attach_fake_manual(ManualStream& manual, std::string_view bytes,
                               const StreamSetup& setup) {
  FakeFile& fake = reset_fake_file();
  fake.input = bytes;
  fake.read_chunk = setup.read_chunk;
  attach_manual(manual, kFakeFd, kFakeFileOps);
  manual.regular_size = static_cast<long long>(bytes.size());
  manual.bytewise = setup.bytewise;
  manual.read_ahead_after = setup.read_ahead_after;
  manual.read_ahead_prepares_at = setup.read_ahead_prepares_at;
}

inline ScanResult scan_bytes(std::string_view bytes, const StreamSetup& setup,
                             ScanObserver* observer = nullptr) {
  ManualStream manual;
  attach_fake_manual(manual, bytes, setup);
  ScanResult result;
  result.final_line_counter = scan_manual(manual, result.table, observer);
  return result;
}

inline ScanResult scan_bytes(std::string_view bytes, size_t read_chunk = kNever,
                             ScanObserver* observer = nullptr) {
  return scan_bytes(bytes, {"reads of a size", read_chunk}, observer);
}
