// The sizes the program is tuned by: the blocks it reads, the slices it cuts, the tables it
// grows. None of them changes a byte of the index or of a report, only how the work is cut.
// The fuzz build makes each small, so that inputs of a few hundred bytes cross every edge; its
// value stands beside the real one.
#pragma once

#include <cstddef>
#include <cstdint>

#if MKZOTIDX_SMALL_BLOCKS
inline constexpr bool kSmallSizes = true;
#else
inline constexpr bool kSmallSizes = false;
#endif

template <typename T>
constexpr T tuned(T real, T small) {
  return kSmallSizes ? small : real;
}

// The manual's bytes read at a time, and marked at once.
inline constexpr size_t kManualBlockSize = tuned<size_t>(64 * 1024, 256);

// A slice shorter than this costs its thread more than it saves.
inline constexpr uint64_t kMinSliceBytes = tuned<uint64_t>(1024 * 1024, 96);
// How far past where a slice would start its cut is sought: many lines of any manual.
inline constexpr size_t kCutSearchBytes = tuned<size_t>(16 * 1024, 160);

// The places of entry markers that all slices of a manual without LF may note: a manual with
// more, most of them where no read starts (0x96 0xBC is a common kanji), is scanned as one
// slice, so that the memory stays small.
inline constexpr size_t kMaxNoLfMarkers = tuned<size_t>(64 * 1024, 64);
// After this much of its slice a thread tells from the markers so far whether the whole
// manual would hold too many, and gives up at once if so, not once they are noted.
inline constexpr uint64_t kNoLfMarkerSample = tuned<uint64_t>(1024 * 1024, 2048);
// What an entry block of a manual without LF, scanned again from its marker, reads at first:
// the lines of a block of a few dozen names. One that goes on past it is read again without
// an end. The fuzz build's look holds a block of one names line, not one that goes on.
inline constexpr uint64_t kNoLfBlockLook = tuned<uint64_t>(4096, 400);

// The records of the table allocated at a time.
inline constexpr size_t kChunkRecords = tuned<size_t>(512, 16);

// The index's bytes written at a time.
inline constexpr size_t kIndexBufferSize = tuned<size_t>(64 * 1024, 200);

// The bytes of a manual that is no regular file read at a time into memory.
inline constexpr size_t kHeldReadSize = tuned<size_t>(64 * 1024, 256);

// The bytes the check's placing reads at a time: the fuzz build cuts lines between reads.
inline constexpr size_t kPlaceReadSize = tuned<size_t>(64 * 1024, 192);
