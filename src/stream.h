// The manual opened as a DOS text stream: every CR is dropped wherever it stands, a 0x1A byte
// ends the file, and a failing read counts as the end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "format.h"
#include "os_file.h"
#include "stream_marks.h"
#include "stream_read_ahead.h"

inline constexpr int kEndOfFile = -1;
#if MKZOTIDX_SMALL_BLOCKS
// The fuzz build: an input of a few hundred bytes crosses blocks and starts the reader thread.
inline constexpr size_t kManualBlockSize = 256;
inline constexpr size_t kReadAheadAfter = 2 * kManualBlockSize;
#else
inline constexpr size_t kManualBlockSize = 64 * 1024;
// A manual this long gains from reading ahead in a thread of its own; a shorter one would
// spend more on starting the thread than it saves.
inline constexpr size_t kReadAheadAfter = 4 * 1024 * 1024;
#endif
inline constexpr size_t kNoReadAhead = static_cast<size_t>(-1);

struct ManualStream {
  const FileOps* ops = &kSystemFileOps;
  int fd = kNoFile;
  int open_error = 0;     // the errno of a failed open_manual
  char* block = nullptr;  // the block being read: storage, or one of the read-ahead's
  std::unique_ptr<char[]> storage;
  // The marks of the block, where it has them: own_marks, or the read-ahead's.
  uint64_t* line_feeds = nullptr;
  uint64_t* suspects = nullptr;  // where a line starting there might be a header or a marker
  uint64_t* strays = nullptr;    // CRs not followed by an LF
  std::unique_ptr<uint64_t[]> own_marks;
  size_t pos = 0;  // the unread bytes of the block are [pos, end), CRs still in them
  size_t end = 0;
  // While pos <= clean_end, [pos, clean_end) holds no stray CR.
  size_t clean_end = 0;
  bool has_strays = false;
  // The reader thread marked the block: its bytes are fetched ahead of the scan.
  bool prefetch = false;
  // [nul_free_from, nul_free_to) of the block is known to hold no NUL byte.
  size_t nul_free_from = 0, nul_free_to = 0;
  // In a block with stray CRs, once a line read needs them: the stray CRs and the LFs in the
  // words before each word, so that the marks in any span are counted without a loop.
  bool ranked = false;
  std::unique_ptr<uint32_t[]> stray_ranks, line_feed_ranks;
  bool file_ended = false;   // no further read of the file is made
  bool read_failed = false;  // the file ended because a read failed, not at its end
  // Every line read a byte at a time through manual_getc: the plain path, which the tests
  // hold the fast ones against.
  bool bytewise = false;
  // Bytes read here before a reader thread takes over, or kNoReadAhead.
  size_t read_ahead_after = kReadAheadAfter;
  size_t read_ahead_prepares_at = kPrepareWhenAhead;  // blocks ahead of the scan
  size_t bytes_read = 0;
  // The size of a regular file, as the file table tells it when the manual is opened; -1 for
  // a FIFO or a device, and for a stream attached to a descriptor until the caller says.
  long long regular_size = -1;
  std::unique_ptr<ReadAhead> read_ahead;
  // The threads that may scan slices of the manual at once; 1 keeps the single stream.
  size_t threads = 1;
  // A stream of one slice, [slice_start, slice_end) of the file, read with pread and never
  // ahead; the descriptor is the manual's, not the stream's to close.
  bool sliced = false;
  uint64_t slice_start = 0, slice_end = 0;
  bool text_ended = false;  // a 0x1A ended the text

  ManualStream() = default;
  ManualStream(const ManualStream&) = delete;
  ManualStream& operator=(const ManualStream&) = delete;
  ~ManualStream();
};

// A line read as it stands in the block: its bytes, without the line feed if it has one.
struct PlainLine {
  const char* data;
  size_t size;
  bool line_feed;
};

// Through ops.open_for_reading; false, with the errno in open_error, when it fails.
bool open_manual(ManualStream& manual, const char* path, const FileOps& ops);
// For tests and tools that scan bytes already in hand: the stream reads from fd through ops.
void attach_manual(ManualStream& manual, int fd, const FileOps& ops);
// Also ends the reader thread, if one was started.
void close_manual(ManualStream& manual);
// A stream of [start, end) of the file that manual reads, which must be a regular file whose
// table has pread; end may lie past the file's end.
void attach_slice(ManualStream& slice, const ManualStream& manual, uint64_t start, uint64_t end);

// The next byte as text, or kEndOfFile. Inline for the bytes of the lines read one by one;
// a CR or the block's end takes the call.
int manual_getc_slow(ManualStream& manual);
inline int manual_getc(ManualStream& manual) {
  if (manual.pos < manual.end && manual.block[manual.pos] != kCarriageReturn)
    return static_cast<unsigned char>(manual.block[manual.pos++]);
  return manual_getc_slow(manual);
}

// A line read is at most this many bytes; one that ends in a line feed carries at most one
// byte fewer before it, so its LF lies within kPlainLineSpan bytes of its start (79 bytes,
// CR, LF).
inline constexpr size_t kPlainLineBytes = kLineReadBytes - 1;
inline constexpr size_t kPlainLineSpan = kPlainLineBytes + 2;

void find_clean_end(ManualStream& manual);

// How far ahead of the lines being passed over their block is fetched where the reader
// thread marked it: its bytes are then in another core's cache, and each line looked at would
// wait for them.
inline constexpr size_t kPrefetchAhead = 16 * kMarkBits;

// The common case, taken without copying: the next line read lies whole in the block, with
// no CR in it but the one of a CR LF. Anything else is left for read_line_blockwise and gives
// false.
inline bool take_plain_line(ManualStream& manual, PlainLine& line) {
  if (manual.bytewise) return false;
  if (manual.pos > manual.clean_end) find_clean_end(manual);
  const size_t pos = manual.pos;
  const size_t limit = std::min(pos + kPlainLineSpan, manual.clean_end);
  const size_t lf = next_mark(manual.line_feeds, pos, limit);
  if (lf < limit) {
    size_t size = lf - pos;
    if (size > 0 && manual.block[lf - 1] == kCarriageReturn) --size;
    if (size <= kPlainLineBytes) {
      line = {manual.block + pos, size, true};
      manual.pos = lf + 1;
      return true;
    }
    // 80 bytes or more before this LF, no CR among the first 80: they are the line read.
  } else if (limit - pos < kPlainLineSpan) {
    return false;  // the line read may go on past the block or past a stray CR
  }
  // No LF among the next 81 bytes, and so no CR among the first 80.
  line = {manual.block + pos, kLineReadBytes, false};
  manual.pos = pos + kLineReadBytes;
  return true;
}

// Whether the size bytes at data, in the block, hold no NUL. Looks a stretch of the block
// ahead at once, for the lines that follow.
bool is_free_of_nul_slow(ManualStream& manual, const char* data, size_t size);
inline bool is_free_of_nul(ManualStream& manual, const char* data, size_t size) {
  const size_t from = static_cast<size_t>(data - manual.block);
  if (from >= manual.nul_free_from && from + size <= manual.nul_free_to) return true;
  return is_free_of_nul_slow(manual, data, size);
}

// One line read, a block at a time: the bytes of each block are copied in runs between CRs.
// Writes the line read and a NUL to out, which holds kLineReadBytes + 1, and returns its
// size, 0 only at the end of the file.
size_t read_line_blockwise(ManualStream& manual, char* out);

// Whether the line read starting at start, whose first bytes hold a CR, might be a header or
// an entry marker line: its first bytes are put together without the CRs, as far as the block
// and a short look go.
bool is_candidate_among_returns(const char* block, size_t start, size_t end);

// Whether a line read starting at start in a block of end bytes might be a header or an entry
// marker line.
inline bool is_candidate_line(const char* block, size_t start, size_t end) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(block + start);
  // A CR before the marker bytes may make them pass here and not once it is dropped: the
  // line is then only looked at more closely.
  return (b[0] == kHeaderPrefix[0] && b[1] == kHeaderPrefix[1] && b[2] == kHeaderPrefix[2]) ||
         (b[kMarkerOffset] == kMarkerLead && b[kMarkerOffset + 1] == kMarkerTrail) ||
         ((b[0] == kCarriageReturn || b[1] == kCarriageReturn || b[2] == kCarriageReturn ||
           b[kMarkerOffset + 1] == kCarriageReturn) &&
          is_candidate_among_returns(block, start, end));
}

// The same where the marks tell first: most starts are no suspect.
inline bool is_candidate_line(const ManualStream& manual, size_t start) {
  return mark_at(manual.suspects, start) && is_candidate_line(manual.block, start, manual.end);
}

// Passes over the line reads that can be neither a header nor an entry marker line and
// returns how many, as take_plain_line would take them one at a time. This is where a manual
// spends nearly all its time, so it goes a 64-byte word of the block at a time.
size_t skip_ordinary_lines_chosen(ManualStream& manual);
inline size_t skip_ordinary_lines(ManualStream& manual) {
  // In a run of headers or entry marker lines, most often nothing to pass, and no call.
  if (manual.pos < manual.end && is_candidate_line(manual, manual.pos)) return 0;
  return skip_ordinary_lines_chosen(manual);
}
// The kernels it chooses from: the portable one and, on x86-64, one with the bit-counting
// instructions of BMI and POPCNT, for processors that have them.
size_t skip_ordinary_lines_portable(ManualStream& manual);
#if MKZOTIDX_X86_KERNELS
size_t skip_ordinary_lines_bmi(ManualStream& manual);
#endif
