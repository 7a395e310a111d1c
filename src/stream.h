// The manual opened as a DOS text stream: every CR is dropped wherever it stands, a 0x1A byte
// ends the file, and a failing read counts as the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "format.h"
#include "os_file.h"
#include "stream_marks.h"
#include "tuning.h"

inline constexpr int kEndOfFile = -1;

struct ManualStream {
  const FileOps* ops = &kSystemFileOps;
  int fd = kNoFile;
  // Whether close_manual closes fd: a slice's stream reads the manual's descriptor, which other
  // slices read too, and must leave it open however its scan ends.
  bool owns_file = true;
  int open_error = 0;     // the errno of a failed open_manual
  char* block = nullptr;  // the block being read, in storage
  std::unique_ptr<char[]> storage;
  // The marks of the block, in own_marks.
  uint64_t* line_feeds = nullptr;
  uint64_t* suspects = nullptr;  // where a line starting there might be a header or a marker
  uint64_t* strays = nullptr;    // CRs not followed by an LF
  std::unique_ptr<uint64_t[]> own_marks;
  size_t pos = 0;  // the unread bytes of the block are [pos, end), CRs still in them
  size_t end = 0;
  // While pos <= clean_end, [pos, clean_end) holds no stray CR.
  size_t clean_end = 0;
  bool has_strays = false;
  // [nul_free_from, nul_free_to) of the block is known to hold no NUL byte.
  size_t nul_free_from = 0, nul_free_to = 0;
  // In a block with stray CRs, once a line read needs them: the stray CRs and the LFs in the
  // words before each word, so that the marks in any span are counted without a loop.
  bool ranked = false;
  std::unique_ptr<uint32_t[]> stray_ranks, line_feed_ranks;
  bool file_ended = false;   // no further read of the file is made
  bool read_failed = false;  // the file ended because a read failed, not at its end
  size_t bytes_read = 0;
  // The size of a regular file, as the file table tells it when the manual is opened; -1 for
  // a FIFO or a device, and for a stream attached to a descriptor until the caller says.
  long long regular_size = -1;
  // A stream of one slice, [slice_start, slice_end) of the file, read with pread: other
  // streams read the same descriptor at once.
  bool sliced = false;
  uint64_t slice_start = 0, slice_end = 0;
  bool text_ended = false;  // a 0x1A ended the text
  // Where tally is set, the LFs of the bytes read are counted and a NUL among them noted, so
  // that the check need not read the bytes again to count lines or find NULs.
  bool tally = false;
  uint64_t tallied_line_feeds = 0;
  bool tallied_nul = false;

  ManualStream() = default;
  ManualStream(const ManualStream&) = delete;
  ManualStream& operator=(const ManualStream&) = delete;
  ~ManualStream();
};

// Through ops.open_for_reading; false, with the errno in open_error, when it fails.
bool open_manual(ManualStream& manual, const char* path, const FileOps& ops);
// For tests and tools that scan bytes already in hand: the stream reads from fd through ops.
void attach_manual(ManualStream& manual, int fd, const FileOps& ops);
void close_manual(ManualStream& manual);
// A stream of [start, end) of the file that manual reads, which must be a regular file whose
// table has pread; end may lie past the file's end. The slice never closes the descriptor,
// not even when memory for it runs out.
void attach_slice(ManualStream& slice, const ManualStream& manual, uint64_t start, uint64_t end);

// The next byte as text, or kEndOfFile. Inline for the bytes of the lines read one by one;
// a CR or the block's end takes the call.
int manual_getc_slow(ManualStream& manual);
inline int manual_getc(ManualStream& manual) {
  if (manual.pos < manual.end && manual.block[manual.pos] != kCarriageReturn)
    return static_cast<unsigned char>(manual.block[manual.pos++]);
  return manual_getc_slow(manual);
}

// Reads the next block; false once the file has ended. A 0x1A ends the file where it stands.
bool refill_manual(ManualStream& manual);

// After pos passes clean_end: where the next stray CR stands, or the block's end.
void find_clean_end(ManualStream& manual);

// Whether the size bytes at data, in the block, hold no NUL. Looks a stretch of the block
// ahead at once, for the lines that follow.
bool is_free_of_nul_slow(ManualStream& manual, const char* data, size_t size);
inline bool is_free_of_nul(ManualStream& manual, const char* data, size_t size) {
  const size_t from = static_cast<size_t>(data - manual.block);
  if (from >= manual.nul_free_from && from + size <= manual.nul_free_to) return true;
  return is_free_of_nul_slow(manual, data, size);
}
