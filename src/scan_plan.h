// How the manual is scanned, decided once before it is read: as one stream in this thread, or
// in slices by a few threads at once. The run and the check take the same plan.
//
// Slices pay only on a regular file long enough for each to cost its thread less than it
// saves, read at an offset so that threads may share it; anything else is one stream, and
// MKZOTIDX_THREADS=1 is one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr size_t kMaxScanThreads = 8;
// How a manual is cut for its threads: each slice takes one part in kSliceShare * threads of
// what the slices before it left, and none less than one part in kSliceFloor * threads of the
// whole, nor less than kMinSliceBytes. The slices shrink toward the end, so that the threads
// end together; their number, and the memory their tables hold, does not grow with the
// manual: about kSliceShare * threads * (1 + ln(kSliceFloor / kSliceShare)) at most.
inline constexpr uint64_t kSliceShare = 2;
inline constexpr uint64_t kSliceFloor = 32;
inline constexpr char kThreadsVariable[] = "MKZOTIDX_THREADS";

struct ScanPlan {
  // The threads that scan, this one among them.
  size_t threads = 1;
  // Where the slices after the first are sought, in order; none for one stream.
  std::vector<uint64_t> places;
};

// The threads a process that may run on this many processors lets the scan use: that many,
// capped, and lowered by MKZOTIDX_THREADS when it holds a smaller positive number.
size_t scan_threads_for(const char* const* environment, size_t processors);

// The plan for a manual of regular_size bytes (-1 for a FIFO or a device), read at offsets
// where at_offsets, by a process that may run on this many processors.
ScanPlan plan_scan(long long regular_size, bool at_offsets, size_t processors,
                   const char* const* environment);

// Where the slices after the first would start in a manual of size bytes scanned by threads.
std::vector<uint64_t> slice_places(uint64_t size, size_t threads);
