// The manual cut at line feeds into slices that threads scan at once, and what they found
// joined into what a single stream gives, record for record.
//
// At the byte after an LF a new line read starts, whatever came before. Where, moreover, the
// three line reads before that byte are short whole lines, none an entry marker line, and the
// last of them does not begin with a space, no entry block can be open there: the one before
// would have to start at one of those three lines or go on with the last. The scan of such a
// slice starts as that of a manual of its own; only line numbers and the page of its first
// records come from the slices before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "format_entry.h"
#include "scan.h"
#include "scan_observer.h"
#include "stream.h"

inline constexpr size_t kMaxScanThreads = 8;
// How a manual is cut for its threads: each slice takes one part in kSliceShare * threads of
// what the slices before it left, and none less than one part in kSliceFloor * threads of the
// whole, nor less than kMinSliceBytes. The slices shrink toward the end, so that the threads
// end together; their number, and the memory their tables hold, does not grow with the
// manual: about kSliceShare * threads * (1 + ln(kSliceFloor / kSliceShare)) at most.
inline constexpr uint64_t kSliceShare = 2;
inline constexpr uint64_t kSliceFloor = 32;
inline constexpr char kThreadsVariable[] = "MKZOTIDX_THREADS";
#if MKZOTIDX_SMALL_BLOCKS
// The fuzz build cuts inputs of a few hundred bytes.
inline constexpr uint64_t kMinSliceBytes = 96;
inline constexpr size_t kCutSearchBytes = 160;
#else
// A slice shorter than this costs its thread more than it saves.
inline constexpr uint64_t kMinSliceBytes = 1024 * 1024;
// How far past where a slice would start its cut is sought: many lines of any manual.
inline constexpr size_t kCutSearchBytes = 16 * 1024;
#endif
inline constexpr size_t kNoCut = static_cast<size_t>(-1);

// Runs task(k) for each k in [0, count) on up to threads threads, this one among them. Each
// takes the next k as soon as it is free, so that a thread the machine holds up costs the run
// one short task, not its share; none takes a k past one whose task returned true (the manual
// ends there). The tasks must not throw.
void take_in_turn(size_t count, size_t threads, const std::function<bool(size_t)>& task);

// The threads the scan may use: the processors the process may run on, capped, and lowered
// by MKZOTIDX_THREADS when it holds a smaller positive number.
size_t scan_threads(const char* const* environment);
// The same for a process that may run on this many processors.
size_t scan_threads_for(const char* const* environment, size_t processors);

// The first place in data[0, size) at which a slice may start, or kNoCut.
size_t find_cut(const char* data, size_t size);

// Where the slices after the first start: each at the first cut at or after one of from, in
// order; fewer where the search finds none.
std::vector<uint64_t> slice_starts(const ManualStream& manual, const std::vector<uint64_t>& from);

// Where the slices after the first would start in a manual of size bytes scanned by threads.
std::vector<uint64_t> slice_places(uint64_t size, size_t threads);

// Whether the stream's manual is long enough, and the stream fit, to be scanned in slices.
bool use_slices(const ManualStream& manual);

// The threads that scan the slices of a stream that use_slices takes: no more than its slices.
size_t slice_threads(const ManualStream& manual);

// Scans the manual in slices and appends their records, as scan_manual does; sets the
// stream's read_failed when a read failed in a slice that the manual's text reaches.
int16_t scan_in_slices(ManualStream& manual, EntryTable& table);
// The same with slices cut at or after the given places, scanned by as many threads, at most:
// by default each in a thread of its own.
int16_t scan_in_slices_from(ManualStream& manual, EntryTable& table,
                            const std::vector<uint64_t>& from, size_t threads = kMaxScanThreads);
// What a slice's stream tallied of its bytes: whole where it read them all to the slice's end
// (or the file's), no 0x1A among them and no read failed.
struct SliceTally {
  bool whole = false;
  uint64_t line_feeds = 0;
  bool nul = false;
};

// The slices that start at starts, the first at 0, scanned by up to threads threads and
// joined in order; where observer_of is given, slice k is told to (*observer_of)(k), from its
// own line read 0. joined is set to the slices whose records were taken: those up to the first
// that a 0x1A or a failed read ended. Where tallies is given, it is set to each slice's tally.
int16_t scan_slices_at(ManualStream& manual, EntryTable& table, const std::vector<uint64_t>& starts,
                       size_t threads, const std::function<ScanObserver*(size_t)>* observer_of,
                       size_t& joined, std::vector<SliceTally>* tallies = nullptr);
