// The manual's blocks read in a thread of their own, so that the kernel copies the next
// blocks while the scan works on this one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "os_file.h"
#include "os_processors.h"

#if MKZOTIDX_SMALL_BLOCKS
inline constexpr size_t kReadAheadBlocks = 4;  // the fuzz build fills its ring on short inputs
#else
// Small enough that a block is still in the caches when the scan takes it: a ring larger
// than the caches makes both the kernel's copy into it and the scan's reads of it slower.
inline constexpr size_t kReadAheadBlocks = 16;
#endif

struct FilledBlock {
  char* data;
  long got;   // what the read returned: the bytes in data, 0 at the end, -1 when it failed
  bool last;  // no read follows: the end or a failure
};

struct ReadAhead {
  const FileOps* ops = nullptr;
  int fd = kNoFile;
  size_t block_size = 0;
  size_t stride = 0;  // block_size and the padding that marking needs
  std::unique_ptr<char[]> storage;
  long got[kReadAheadBlocks] = {};
  bool last[kReadAheadBlocks] = {};
  // Blocks counted from the start: filled by the reader, and given back by the scan, which
  // alone counts those it has taken.
  //
  // The counters publish the blocks: the reader writes a block and its entries of got and
  // last before it stores filled, and the scan loads filled before it reads
  // them; the scan stores released only once it is done with a block. Block n lives in slot
  // n % kReadAheadBlocks. The scan owns the slots of [released, taken): the block it works on
  // is taken - 1, given back at its next take_block. The reader writes slot filled only while
  // filled - released < kReadAheadBlocks, so never one the scan still reads.
  std::atomic<size_t> filled = 0, released = 0;
  size_t taken = 0;
  // Either side that finds nothing to do sleeps, and says so, so that the other wakes it only
  // then. No wake-up is lost: the sleeper stores its flag and then loads the other's counter,
  // the waker stores its counter and then loads the flag, all sequentially consistent, so at
  // least one of them sees the other's store; and the sleeper holds the mutex from its flag to
  // its wait, so a waker that saw the flag notifies, under the mutex, only once it waits.
  std::mutex mutex;
  std::condition_variable wake_reader, wake_scan;
  std::atomic<bool> reader_asleep = false, scan_asleep = false, stopping = false;
  OwnThread reader;

  ReadAhead() = default;
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead();
};

// From now on only the reader thread calls ops.read on fd, until the last block. False when
// no thread could be started; nothing has been read then.
bool start_read_ahead(ReadAhead& ahead, const FileOps& ops, int fd, size_t block_size,
                      size_t padding);

// Waits for the next block; the block taken before is given back to the reader.
FilledBlock take_block(ReadAhead& ahead);

// Stops the reader if it is still reading and waits for its thread to end. This waits at most
// for one read in progress, and only regular files are read ahead, so it never waits on the
// writer of a FIFO or a device.
void stop_read_ahead(ReadAhead& ahead);
