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

struct ScanResult {
  int16_t final_line_counter;
  EntryTable table;
};

inline ScanResult scan_bytes(std::string_view bytes, size_t read_chunk = kNever) {
  FakeFile& fake = reset_fake_file();
  fake.input = bytes;
  fake.read_chunk = read_chunk;
  ManualStream manual;
  attach_manual(manual, kFakeFd, kFakeFileOps);
  ScanResult result;
  result.final_line_counter = scan_manual(manual, result.table);
  return result;
}
