#include "stream_read_ahead.h"

#include "os_read_some.h"

namespace {

// Either side, once it has to sleep, sleeps until half the ring is ready for it again: one
// wake-up for several blocks, as a wake-up costs more than a block.
constexpr size_t kWakeReaderAt = kReadAheadBlocks / 2;
constexpr size_t kWakeScanAt = kReadAheadBlocks / 2;

char* block_at(ReadAhead& ahead, size_t count) {
  return ahead.storage.get() + (count % kReadAheadBlocks) * ahead.stride;
}

// Sleeps while the ring is full; false when told to stop.
bool wait_for_room(ReadAhead& ahead, size_t filled) {
  if (filled - ahead.released.load() < kReadAheadBlocks) return !ahead.stopping.load();
  std::unique_lock lock(ahead.mutex);
  ahead.reader_asleep.store(true);
  while (!ahead.stopping.load() && filled - ahead.released.load() == kReadAheadBlocks)
    ahead.wake_reader.wait(lock);
  ahead.reader_asleep.store(false);
  return !ahead.stopping.load();
}

void read_blocks(ReadAhead& ahead) {
  for (size_t filled = 0;; ++filled) {
    if (!wait_for_room(ahead, filled)) return;
    char* data = block_at(ahead, filled);
    long got = read_some(*ahead.ops, ahead.fd, data, ahead.block_size);
    const bool last = got <= 0;
    const size_t slot = filled % kReadAheadBlocks;
    ahead.got[slot] = got;
    ahead.last[slot] = last;
    ahead.filled.store(filled + 1);
    if (ahead.scan_asleep.load() && (last || filled + 1 - ahead.released.load() >= kWakeScanAt)) {
      std::lock_guard lock(ahead.mutex);
      ahead.wake_scan.notify_one();
    }
    if (last) return;
  }
}

void give_back(ReadAhead& ahead) {
  size_t released = ahead.released.load() + 1;
  ahead.released.store(released);
  if (ahead.reader_asleep.load() && ahead.filled.load() - released <= kWakeReaderAt) {
    std::lock_guard lock(ahead.mutex);
    ahead.wake_reader.notify_one();
  }
}

void wait_for_block(ReadAhead& ahead) {
  if (ahead.filled.load() != ahead.taken) return;
  std::unique_lock lock(ahead.mutex);
  ahead.scan_asleep.store(true);
  while (ahead.filled.load() == ahead.taken) ahead.wake_scan.wait(lock);
  ahead.scan_asleep.store(false);
}

}  // namespace

ReadAhead::~ReadAhead() {
  stop_read_ahead(*this);
}

bool start_read_ahead(ReadAhead& ahead, const FileOps& ops, int fd, size_t block_size,
                      size_t padding) {
  ahead.ops = &ops;
  ahead.fd = fd;
  ahead.block_size = block_size;
  ahead.stride = block_size + padding;
  // Left as they come: each block is written before it is read, and the pages of a ring the
  // manual never fills are never touched.
  ahead.storage = std::make_unique_for_overwrite<char[]>(kReadAheadBlocks * ahead.stride);
  ahead.reader = start_thread(
      1, [](void* context) { read_blocks(*static_cast<ReadAhead*>(context)); }, &ahead);
  return ahead.reader != nullptr;
}

FilledBlock take_block(ReadAhead& ahead) {
  if (ahead.taken > ahead.released.load()) give_back(ahead);
  wait_for_block(ahead);
  size_t slot = ahead.taken % kReadAheadBlocks;
  FilledBlock block = {block_at(ahead, ahead.taken), ahead.got[slot], ahead.last[slot]};
  ++ahead.taken;
  return block;
}

void stop_read_ahead(ReadAhead& ahead) {
  if (ahead.reader == nullptr) return;
  {
    std::lock_guard lock(ahead.mutex);
    ahead.stopping.store(true);
    ahead.wake_reader.notify_one();
  }
  ahead.reader.reset();
}
