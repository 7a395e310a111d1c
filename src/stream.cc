#include "stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "os_read_some.h"
#include "stream_prepare.h"

namespace {

// The bytes looked at for a NUL at once: enough for the lines of a few entry blocks.
constexpr size_t kNulLook = 1024;

// The next block's bytes, read into storage: at the slice's place for a slice's stream. What
// the read returned: the bytes read, 0 at the end, -1 when it failed.
long read_block(ManualStream& manual) {
  char* into = manual.storage.get();
  if (!manual.sliced) return read_some(*manual.ops, manual.fd, into, kManualBlockSize);
  const uint64_t at = manual.slice_start + manual.bytes_read;
  if (at >= manual.slice_end) return 0;
  return pread_some(
      *manual.ops, manual.fd, into,
      static_cast<size_t>(std::min<uint64_t>(kManualBlockSize, manual.slice_end - at)), at);
}

void use_own_marks(ManualStream& manual) {
  const size_t words = mark_words(kManualBlockSize);
  manual.line_feeds = manual.own_marks.get();
  manual.suspects = manual.line_feeds + words;
  manual.strays = manual.suspects + words;
}

}  // namespace

bool refill_manual(ManualStream& manual) {
  manual.pos = manual.end = manual.clean_end = 0;
  manual.nul_free_from = manual.nul_free_to = 0;
  manual.has_strays = manual.ranked = false;
  if (manual.file_ended) return false;
  const long got = read_block(manual);
  if (got <= 0) {
    manual.file_ended = true;
    manual.read_failed = got < 0;
    return false;
  }
  manual.bytes_read += static_cast<size_t>(got);
  if (manual.tally && !manual.tallied_nul)
    manual.tallied_nul = std::memchr(manual.block, '\0', static_cast<size_t>(got)) != nullptr;
  PreparedBlock block = prepare_block(manual.block, static_cast<size_t>(got),
                                      {manual.line_feeds, manual.suspects, manual.strays});
  // Dropping stray CRs leaves the LFs as they were; past a 0x1A none is counted.
  if (manual.tally)
    for (size_t w = 0; w < mark_words(block.size); ++w)
      manual.tallied_line_feeds += count_bits(manual.line_feeds[w]);
  if (block.end_of_text) manual.file_ended = manual.text_ended = true;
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
  return true;
}

void attach_slice(ManualStream& slice, const ManualStream& manual, uint64_t start, uint64_t end) {
  attach(slice, manual.fd, *manual.ops, false);
  slice.regular_size = manual.regular_size;
  slice.sliced = true;
  slice.slice_start = start;
  slice.slice_end = end;
}

void close_manual(ManualStream& manual) {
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
