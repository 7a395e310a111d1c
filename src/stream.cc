#include "stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "os_processors.h"
#include "os_read_some.h"
#include "stream_prepare.h"

namespace {

// The bytes looked at for a NUL at once: enough for the lines of a few entry blocks.
constexpr size_t kNulLook = 1024;

void start_reading_ahead(ManualStream& manual) {
  auto ahead = std::make_unique<ReadAhead>();
  if (start_read_ahead(*ahead, *manual.ops, manual.fd, kManualBlockSize, kMarkPadding))
    manual.read_ahead = std::move(ahead);
  else
    manual.read_ahead_after = kNoReadAhead;
}

// The next block as its read returned it: from the reader thread once the manual has proved
// long enough, else read here.
FilledBlock read_block(ManualStream& manual) {
  // A read of a FIFO or a device may wait for as long as its writer likes: only the scan
  // reads those, so that no read is made, nor waited for, once a 0x1A has ended the text.
  if (!manual.read_ahead && manual.regular_size >= 0 &&
      manual.bytes_read >= manual.read_ahead_after)
    start_reading_ahead(manual);
  if (manual.sliced) {
    FilledBlock filled = {manual.storage.get(), 0, false};
    const uint64_t at = manual.slice_start + manual.bytes_read;
    if (at < manual.slice_end)
      filled.got = pread_some(
          *manual.ops, manual.fd, filled.data,
          static_cast<size_t>(std::min<uint64_t>(kManualBlockSize, manual.slice_end - at)), at);
    return filled;
  }
  if (manual.read_ahead) {
    FilledBlock filled = take_block(*manual.read_ahead);
    // The reader's thread has nothing left to do: it ends with the scan's last block.
    if (filled.last) stop_read_ahead(*manual.read_ahead);
    return filled;
  }
  FilledBlock filled = {manual.storage.get(), 0, false};
  filled.got = read_some(*manual.ops, manual.fd, filled.data, kManualBlockSize);
  return filled;
}

void use_own_marks(ManualStream& manual) {
  const size_t words = mark_words(kManualBlockSize);
  manual.line_feeds = manual.own_marks.get();
  manual.suspects = manual.line_feeds + words;
  manual.strays = manual.suspects + words;
}

}  // namespace

// Reads the next block; false once the file has ended. A 0x1A ends the file where it stands.
bool refill_manual(ManualStream& manual) {
  manual.pos = manual.end = manual.clean_end = 0;
  manual.nul_free_from = manual.nul_free_to = 0;
  manual.has_strays = manual.ranked = false;
  if (manual.file_ended) return false;
  FilledBlock filled = read_block(manual);
  if (filled.got <= 0) {
    manual.file_ended = true;
    manual.read_failed = filled.got < 0;
    return false;
  }
  manual.block = filled.data;
  manual.bytes_read += static_cast<size_t>(filled.got);
  if (manual.tally && !manual.tallied_nul)
    manual.tallied_nul =
        std::memchr(manual.block, '\0', static_cast<size_t>(filled.got)) != nullptr;
  PreparedBlock block = prepare_block(manual.block, static_cast<size_t>(filled.got),
                                      {manual.line_feeds, manual.suspects, manual.strays});
  // Dropping stray CRs leaves the LFs as they were; past a 0x1A none is counted.
  if (manual.tally)
    for (size_t w = 0; w < mark_words(block.size); ++w)
      manual.tallied_line_feeds += count_bits(manual.line_feeds[w]);
  if (block.end_of_text) {
    manual.file_ended = manual.text_ended = true;
    // The reader may be reading what lies past the end.
    if (manual.read_ahead) stop_read_ahead(*manual.read_ahead);
  }
  manual.has_strays = block.has_strays;
  size_t size = block.size;
  manual.end = size;
  find_clean_end(manual);
  return size > 0;
}

ManualStream::~ManualStream() {
  close_manual(*this);
}

namespace {

// Who owns the descriptor is settled before anything is allocated: a stream whose storage
// cannot be had is destroyed at once, and closes only what it owns.
void attach(ManualStream& manual, int fd, const FileOps& ops, bool owns_file) {
  manual.ops = &ops;
  manual.fd = fd;
  manual.owns_file = owns_file;
  manual.storage = std::make_unique<char[]>(kManualBlockSize + kMarkPadding);
  manual.block = manual.storage.get();
  manual.own_marks = std::make_unique<uint64_t[]>(3 * mark_words(kManualBlockSize));
  manual.stray_ranks = std::make_unique<uint32_t[]>(mark_words(kManualBlockSize) + 1);
  manual.line_feed_ranks = std::make_unique<uint32_t[]>(mark_words(kManualBlockSize) + 1);
  use_own_marks(manual);
  manual.pos = manual.end = manual.clean_end = 0;
  manual.has_strays = manual.ranked = false;
  manual.nul_free_from = manual.nul_free_to = 0;
  manual.file_ended = false;
  manual.read_failed = false;
  manual.bytes_read = 0;
  manual.regular_size = -1;
  manual.sliced = manual.text_ended = false;
  manual.slice_start = manual.slice_end = 0;
  manual.tally = manual.tallied_nul = false;
  manual.tallied_line_feeds = 0;
  manual.read_ahead.reset();
}

}  // namespace

void attach_manual(ManualStream& manual, int fd, const FileOps& ops) {
  attach(manual, fd, ops, true);
}

bool open_manual(ManualStream& manual, const char* path, const FileOps& ops) {
  int fd = ops.open_for_reading(path);
  if (fd == kNoFile) {
    manual.open_error = errno;
    return false;
  }
  attach_manual(manual, fd, ops);
  manual.regular_size = ops.regular_size != nullptr ? ops.regular_size(fd) : -1;
  // A reader thread pays only where another processor runs it: on one, it and the scan take
  // turns, and each turn costs the other's blocks in the caches.
  if (usable_processors() < 2) manual.read_ahead_after = kNoReadAhead;
  return true;
}

void attach_slice(ManualStream& slice, const ManualStream& manual, uint64_t start, uint64_t end) {
  attach(slice, manual.fd, *manual.ops, false);
  slice.regular_size = manual.regular_size;
  slice.read_ahead_after = kNoReadAhead;
  slice.sliced = true;
  slice.slice_start = start;
  slice.slice_end = end;
}

void close_manual(ManualStream& manual) {
  if (manual.read_ahead) stop_read_ahead(*manual.read_ahead);
  if (manual.fd != kNoFile && manual.owns_file) manual.ops->close(manual.fd);
  manual.fd = kNoFile;
}

int manual_getc_slow(ManualStream& manual) {
  for (;;) {
    if (manual.pos == manual.end && !refill_manual(manual)) return kEndOfFile;
    unsigned char byte = static_cast<unsigned char>(manual.block[manual.pos++]);
    if (byte != kCarriageReturn) return byte;
  }
}

void find_clean_end(ManualStream& manual) {
  manual.clean_end =
      manual.has_strays ? next_mark(manual.strays, manual.pos, manual.end) : manual.end;
}

bool is_free_of_nul_slow(ManualStream& manual, const char* data, size_t size) {
  const size_t from = static_cast<size_t>(data - manual.block);
  // A line close after the last look's end looks twice as far as it did: in a run of entry
  // blocks the looks are a few to a block, not one every kNulLook bytes; where they are
  // further apart, each looks as far as a few blocks need.
  const bool close = manual.nul_free_to <= from && from - manual.nul_free_to < kNulLook;
  const size_t look =
      close ? std::max(kNulLook, 2 * (manual.nul_free_to - manual.nul_free_from)) : kNulLook;
  const size_t stop = std::min(manual.end, std::max(from + size, from + look));
  const void* nul = std::memchr(data, '\0', stop - from);
  manual.nul_free_from = from;
  manual.nul_free_to =
      nul ? static_cast<size_t>(static_cast<const char*>(nul) - manual.block) : stop;
  return from + size <= manual.nul_free_to;
}
