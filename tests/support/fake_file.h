// A file in memory behind the platform's FileOps, for tests that feed a manual, collect an
// index and make the system fail on cue.
#pragma once

#include <cstddef>
#include <string>

#include "os_file.h"

inline constexpr int kFakeFd = 3;
inline constexpr size_t kNever = static_cast<size_t>(-1);

struct FakeFile {
  std::string input;
  size_t read_pos = 0;
  size_t read_chunk = kNever;  // at most this many bytes per read
  size_t fail_read_at = kNever;
  bool interrupt_reads = false;  // every other read is interrupted by a signal (EINTR)
  size_t read_calls = 0;
  std::string output;
  size_t fail_write_after = kNever;  // a write that would pass this many bytes fails
  bool fail_close = false;
  std::string standard_error;
};

// The one fake that kFakeFileOps acts on; reset() starts it afresh.
FakeFile& fake_file();
FakeFile& reset_fake_file();

extern const FileOps kFakeFileOps;
