// The plan of a scan: one stream, or slices for how many threads, from the manual's kind and
// size, the processors and MKZOTIDX_THREADS.
#include "scan_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "os_processors.h"
#include "tuning.h"

namespace {

// Room for 64 of the smallest slices, so in the cases with this size it is not the length that
// holds the thread count down.
constexpr long long kLong = 64 * static_cast<long long>(kMinSliceBytes);

// The expected count is the least of the processors, the cap, the number asked for and the whole
// smallest slices that fit the size: 3 * kMinSliceBytes + 5 bytes on 8 processors give 3. A count
// under two, an unknown size of -1 or no reads at offsets means one stream.
TEST(ScanPlan, SlicesOnlyForALongRegularFileReadAtOffsetsWithThreadsToSpare) {
  const struct {
    const char* what;
    long long size;
    bool at_offsets;
    size_t processors;
    const char* variable;
    size_t threads;  // 1: one stream
  } cases[] = {
      {"a long manual", kLong, true, 3, nullptr, 3},
      {"more processors than the cap", kLong, true, 64, nullptr, kMaxScanThreads},
      {"one processor", kLong, true, 1, nullptr, 1},
      {"one thread asked for", kLong, true, 8, "MKZOTIDX_THREADS=1", 1},
      {"two asked for", kLong, true, 8, "MKZOTIDX_THREADS=2", 2},
      {"a FIFO or a device", -1, true, 8, nullptr, 1},
      {"no read at an offset", kLong, false, 8, nullptr, 1},
      {"just too short", 2 * static_cast<long long>(kMinSliceBytes) - 1, true, 8, nullptr, 1},
      {"just long enough", 2 * static_cast<long long>(kMinSliceBytes), true, 8, nullptr, 2},
      {"a thread a slice's least", 3 * static_cast<long long>(kMinSliceBytes) + 5, true, 8, nullptr,
       3},
      {"empty", 0, true, 8, nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The variable stands second, so it has to be found past another one; a null one ends the list
    // early.
    const char* environment[] = {"MAN=/x", c.variable, nullptr};
    const ScanPlan plan = plan_scan(c.size, c.at_offsets, c.processors, environment);
    EXPECT_EQ(plan.threads, c.threads);
    if (c.threads == 1) {
      EXPECT_TRUE(plan.places.empty());
    } else {
      // The places are only the cuts between slices; the start at 0 is not among them.
      EXPECT_EQ(plan.places, slice_places(static_cast<uint64_t>(c.size), c.threads));
      EXPECT_FALSE(plan.places.empty());
    }
  }
}

// At exactly 2 * kMinSliceBytes these bounds leave one answer, two slices of kMinSliceBytes each.
TEST(SlicePlaces, ShrinkTowardTheEndAndStayFewAtAnySize) {
  const uint64_t sizes[] = {2 * kMinSliceBytes, 2 * kMinSliceBytes + 1, 7 * kMinSliceBytes + 3,
                            512 * kMinSliceBytes + 11, uint64_t{1} << 40};
  for (const uint64_t size : sizes) {
    for (const size_t threads : {size_t{2}, size_t{3}, kMaxScanThreads}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(threads) + " threads");
      std::vector<uint64_t> starts = slice_places(size, threads);
      // With 0 and the size added, slice k runs from starts[k] to starts[k + 1].
      starts.insert(starts.begin(), 0);
      starts.push_back(size);
      // For a large manual the second term takes over, and the smallest slice grows with the size;
      // that keeps the number of slices bounded.
      const uint64_t least = std::max<uint64_t>(kMinSliceBytes, size / (kSliceFloor * threads));
      for (size_t k = 0; k + 1 < starts.size(); ++k) {
        const uint64_t length = starts[k + 1] - starts[k];
        ASSERT_GE(length, least);
        // Each no longer than the one before it, but the last, which takes what is left.
        if (k > 0 && k + 2 < starts.size()) {
          ASSERT_LE(length, starts[k] - starts[k - 1]);
        }
        // A last slice of twice the least or more could still have been split.
        if (k + 2 == starts.size()) {
          ASSERT_LT(length, 2 * least);
        }
      }
      // As many slices for a terabyte as for half a gigabyte: the tables stay few.
      EXPECT_LE(starts.size() - 1, 4 * kSliceShare * threads);
    }
  }
}

// The count depends on the machine running the test, so expectations are relative to it: with one
// processor, asking for 2 still gives 1.
TEST(ScanThreads, TheProcessorsLoweredByTheEnvironment) {
  const size_t all = scan_threads_for(nullptr, usable_processors());
  EXPECT_GE(all, 1u);
  EXPECT_LE(all, kMaxScanThreads);
  const struct {
    const char* value;
    size_t threads;
  } cases[] = {
      {"MKZOTIDX_THREADS=1", 1},
      {"MKZOTIDX_THREADS=2", std::min<size_t>(2, all)},
      {"MKZOTIDX_THREADS=0", all},
      {"MKZOTIDX_THREADS=", all},
      {"MKZOTIDX_THREADS=x", all},
      {"MKZOTIDX_THREADS=-1", all},
      {"MKZOTIDX_THREADS=999999999999999999999", all},
      {"mkzotidx_threads=1", all},
  };
  for (const auto& c : cases) {
    const char* environment[] = {"MAN=/x", c.value, nullptr};
    EXPECT_EQ(scan_threads_for(environment, usable_processors()), c.threads) << c.value;
  }
}

// The same on machines of every size: a number only lowers the count, and only a number of
// digits alone does.
TEST(ScanThreads, OnAnyNumberOfProcessors) {
  // Here the processors are given, so the results are the same on any machine. Asking for 5 on 3
  // processors leaves 3, and a space, a sign or a letter beside the digits makes the value count
  // as not set. The 21-digit number does not fit in 64 bits and must not wrap round to a small
  // count.
  const struct {
    size_t processors;
    const char* value;
    size_t threads;
  } cases[] = {
      {1, "MKZOTIDX_THREADS=4", 1},
      {2, nullptr, 2},
      {3, "MKZOTIDX_THREADS=5", 3},
      {3, "MKZOTIDX_THREADS=8", 3},
      {3, "MKZOTIDX_THREADS=999999999999999999999", 3},
      {4, "MKZOTIDX_THREADS=2", 2},
      {4, "MKZOTIDX_THREADS=2x", 4},
      {4, "MKZOTIDX_THREADS=2 ", 4},
      {4, "MKZOTIDX_THREADS= 2", 4},
      {4, "MKZOTIDX_THREADS=+2", 4},
      {6, "MKZOTIDX_THREADS=0", 6},
      {64, nullptr, kMaxScanThreads},
      {64, "MKZOTIDX_THREADS=9", kMaxScanThreads},
      {64, "MKZOTIDX_THREADS=3", 3},
      {64, "MKZOTIDX_THREADS=3x", kMaxScanThreads},
  };
  for (const auto& c : cases) {
    const char* environment[] = {"MAN=/x", c.value, nullptr};
    EXPECT_EQ(scan_threads_for(environment, c.processors), c.threads)
        << c.processors << " processors, " << (c.value ? c.value : "nothing set");
  }
}

}  // namespace
