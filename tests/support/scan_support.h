// Scanning a manual held in memory.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fake_file.h"
#include "format_entry.h"
#include "scan.h"
#include "scan_observer.h"
#include "stream.h"
#include "stream_skip.h"

struct ScanResult {
  int16_t final_line_counter;
  EntryTable table;
};

// How the manual is read: the reads' size, and the path the line reads take.
struct StreamSetup {
  const char* what;
  size_t read_chunk = kNever;
  LinePath path = LinePath::kFast;
};

// The plain path, byte by byte, that every other setup must agree with.
inline const StreamSetup kBytewise = {"a byte at a time", kNever, LinePath::kBytewise};

// The fake file with the reads at an offset that slices make; a read that reaches
// fail_read_at fails there, as the fake's own reads do. Threads may read it at once.
inline long fake_pread(int, void* buffer, size_t size, uint64_t offset) {
  const FakeFile& f = fake_file();
  if (offset >= f.fail_read_at) {
    errno = EIO;
    return -1;
  }
  if (offset >= f.input.size()) return 0;
  size = std::min<size_t>({size, f.input.size() - offset, f.read_chunk});
  if (f.fail_read_at != kNever) size = std::min<size_t>(size, f.fail_read_at - offset);
  std::memcpy(buffer, f.input.data() + offset, size);
  return static_cast<long>(size);
}

inline const FileOps kFakeSliceOps = [] {
  FileOps ops = kFakeFileOps;
  ops.pread = fake_pread;
  return ops;
}();

inline void attach_fake_manual(ManualStream& manual, std::string_view bytes,
                               const StreamSetup& setup) {
  FakeFile& fake = reset_fake_file();
  fake.input = bytes;
  fake.read_chunk = setup.read_chunk;
  attach_manual(manual, kFakeFd, kFakeSliceOps);
  manual.regular_size = static_cast<long long>(bytes.size());
}

inline ScanResult scan_bytes(std::string_view bytes, const StreamSetup& setup,
                             ScanObserver* observer = nullptr) {
  ManualStream manual;
  attach_fake_manual(manual, bytes, setup);
  ScanResult result;
  result.final_line_counter = scan_manual(manual, result.table, observer, setup.path);
  return result;
}

inline ScanResult scan_bytes(std::string_view bytes, size_t read_chunk = kNever,
                             ScanObserver* observer = nullptr) {
  return scan_bytes(bytes, {"reads of a size", read_chunk}, observer);
}
