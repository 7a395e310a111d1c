// The manual scanned in slices, by threads at once, held against the plain path a byte at a
// time: slices cut near every LF of a manual, across entry blocks and blocks of the stream,
// ended by a 0x1A or a failed read in any slice, and slices that find no cut.
#include "scan_slices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "os_processors.h"
#include "run.h"
#include "scan_support.h"
#include "slice_support.h"
#include "test_support.h"

namespace {

constexpr uint64_t kEnd = static_cast<uint64_t>(-1);

const std::string kMarker = kMarkerText + "\r\n";

// A small manual of every kind of line: pages, entry blocks with continuations and cut
// fields, long lines, stray CRs, CR-only ends and NUL bytes.
std::string small_manual() {
  return "  before any page\r\n" + kMarker + "\r\n    early - before the first page\r\nend\r\n" +
         "ZOT first page\r\nbody\r\n" + kMarker + "\r\n    alpha, beta - a summary\r\n" +
         "     gamma - more\r\n\r\nbody\r\n" + std::string(170, 'L') + "\r\n" + "ZOT second\r\n" +
         kMarker + "skipped\r\n    delta,\r\n    epsilon - s\r\nZOT inside\r\n" +
         "a\rstray\r\nZ\rOT stray header\r\n" + kMarker + "\r\n    zeta - z\r\n" +
         std::string("x\0y\r\n", 5) + "cr\ronly\rlines\r\n" + kMarker + "\r\n    eta - e\r\n" +
         "ZOT third\r\nq\r\nr\r\ns\r\n" + kMarker + "\r\n    theta - t\r\n" + kMarker +
         "\r\n    iota - right after\r\n\r\n" + "tail\r\n";
}

TEST(FindCut, AfterThreeQuietLinesOutsideAnyEntryBlock) {
  using namespace std::string_literals;
  const struct {
    const char* what;
    std::string window;
    size_t cut;
  } cases[] = {
      {"empty", "", kNoCut},
      {"no LF", "abc", kNoCut},
      {"three lines after the first LF", "part\na\nb\nc\nrest", 11},
      {"two lines only", "part\na\nb\nrest", kNoCut},
      {"CR LF ends", "part\r\na\r\nb\r\nc\r\nd", 15},
      {"empty lines", "\n\n\n\n", 4},
      {"an entry marker among them", "p\na\n  \x96\xBC\nb\nc\nd\ne\n", 15},
      {"the last begins with a space", "p\na\nb\n c\nd\n", 11},
      {"a stray CR is dropped", "p\na\nb\rx\nc\nd\ne\n", 10},
      {"a marker once a CR is dropped", "p\n  \x96\r\xBC\nq\nr\ns\n", 14},
      {"a space first once a CR is dropped", "p\na\nb\n\r c\n", kNoCut},
      {"80 bytes once the CRs are dropped",
       "p\n" + std::string(40, 'x') + "\r\r" + std::string(40, 'x') + "\nq\n", 87},
      {"79 bytes are one line read", "p\n" + std::string(79, 'x') + "\nb\nc\n", 86},
      {"80 bytes are two", "p\n" + std::string(80, 'x') + "\nb\nc\nd\n", 85},
      {"80 bytes and CR LF are two", "p\n" + std::string(80, 'x') + "\r\nb\nc\nd\n", 86},
      {"200 bytes are three", "p\n" + std::string(200, 'x') + "\nq\n", 203},
      {"a marker in a line's second read", "p\n" + std::string(80, 'y') + "  \x96\xBC\nq\nr\ns\n",
       93},
      {"a space first in a line's last read", "p\n" + std::string(240, 'z') + " z\nq\n", 247},
      {"a 0x1A", "p\na\n\x1A\nb\nc\nd\n", 12},
      {"NUL bytes are data", "p\n\0\n\0\n\0\n"s, 8},
      {"the last line unended", "p\na\nb\nc", kNoCut},
  };
  for (const auto& c : cases)
    EXPECT_EQ(find_cut(c.window.data(), c.window.size()), c.cut) << c.what;
}

TEST(SlicedScan, CutNearEveryLineFeed) {
  const std::string manual = small_manual();
  const Scanned plain = bytewise(manual);
  // The iota block's marker line ends the theta block: no record of it.
  ASSERT_EQ(plain.records.size(), 8u);
  for (size_t lf = manual.find('\n'); lf != std::string::npos; lf = manual.find('\n', lf + 1)) {
    for (int shift = -3; shift <= 3; ++shift) {
      if (static_cast<int>(lf) + shift < 0) continue;
      const uint64_t at = lf + shift;
      ASSERT_EQ(sliced(manual, {at}), plain) << "cut from " << at;
      // And a second slice a little further on, one of a few bytes, and reads of 7.
      ASSERT_EQ(sliced(manual, {at, at + 30}, kNever, 7), plain) << "cuts from " << at;
    }
  }
}

TEST(SlicedScan, EveryThreadCountOverSeveralBlocks) {
  const std::string manual = long_manual(5 * kManualBlockSize + 12345, 7);
  const Scanned plain = bytewise(manual);
  for (size_t threads = 1; threads <= kMaxScanThreads; ++threads) {
    std::vector<uint64_t> from;
    for (size_t k = 1; k < threads; ++k) from.push_back(manual.size() / threads * k);
    EXPECT_EQ(sliced(manual, from), plain) << threads << " threads";
  }
  // More slices than threads: each thread takes the next slice as it comes free.
  std::vector<uint64_t> many;
  for (size_t k = 1; k < 12; ++k) many.push_back(manual.size() / 12 * k);
  for (size_t threads : {size_t{1}, size_t{3}})
    EXPECT_EQ(sliced(manual, many, kNever, kNever, threads), plain) << threads << " threads";
  // Cuts at the edges of the stream's blocks.
  for (int shift = -3; shift <= 3; ++shift)
    EXPECT_EQ(sliced(manual, {kManualBlockSize + shift, 3 * kManualBlockSize + shift}), plain)
        << "shift " << shift;
}

TEST(SlicedScan, AnEntryBlockAcrossTheCut) {
  // A block of continuation lines, longer than the search for a cut: the slice goes on to a
  // cut past it.
  std::string manual = "ZOT page\r\n" + kMarker + "\r\n    many - s\r\n";
  for (int i = 0; i < 3000; ++i) manual += "     c" + std::to_string(i) + "\r\n";
  manual += "end\r\na\r\nb\r\nc\r\nZOT next\r\n" + kMarker + "\r\n    after - s\r\nbody\r\n";
  const Scanned plain = bytewise(manual);
  for (uint64_t at : {uint64_t{40}, uint64_t{5000}, uint64_t{30000}})
    EXPECT_EQ(sliced(manual, {at}), plain) << at;
}

TEST(SlicedScan, A0x1AInAnySlice) {
  const std::string part = long_manual(3 * kManualBlockSize, 11);
  for (size_t slice = 0; slice < 3; ++slice) {
    std::string manual = part + part + part;
    manual.insert(slice * part.size() + part.size() / 2, "\x1A");
    const Scanned plain = bytewise(manual);
    // A read that would fail past the 0x1A is never made by the single stream.
    const size_t fail_at = slice * part.size() + part.size() / 2 + 5;
    EXPECT_EQ(sliced(manual, {part.size(), 2 * part.size()}), plain) << "slice " << slice;
    EXPECT_EQ(sliced(manual, {part.size(), 2 * part.size()}, fail_at), bytewise(manual, fail_at))
        << "slice " << slice << ", a read failing past the 0x1A";
    // One thread for the three slices, taking them in turn.
    EXPECT_EQ(sliced(manual, {part.size(), 2 * part.size()}, fail_at, kNever, 1),
              bytewise(manual, fail_at))
        << "slice " << slice << ", one thread";
  }
}

TEST(SlicedScan, AFailedReadInAnySlice) {
  const std::string manual = long_manual(9 * kManualBlockSize, 5);
  const std::vector<uint64_t> from = {3 * kManualBlockSize, 6 * kManualBlockSize};
  for (size_t fail_at :
       {size_t{0}, kManualBlockSize + 3, 4 * kManualBlockSize, 8 * kManualBlockSize - 1}) {
    const Scanned plain = bytewise(manual, fail_at);
    EXPECT_TRUE(plain.read_failed);
    EXPECT_EQ(sliced(manual, from, fail_at), plain) << "failing at " << fail_at;
  }
}

TEST(SlicedScan, NoCutWithoutLineFeeds) {
  // The middle third holds no LF: its cut is not found and the slices are fewer.
  const std::string part = long_manual(kManualBlockSize, 3);
  const std::string manual = part + std::string(kManualBlockSize, 'n') + "\rZOT\r" + part;
  ManualStream stream;
  attach_fake_manual(stream, manual, {"sliced"});
  EXPECT_EQ(slice_starts(stream, {part.size() + 100}), std::vector<uint64_t>{});
  EXPECT_EQ(slice_starts(stream, {100, part.size() + 100}).size(), 1u);
  EXPECT_EQ(sliced(manual, {100, part.size() + 100, manual.size() - 200}), bytewise(manual));
  // Cuts past the end, or all found at the same place, are made once.
  EXPECT_EQ(slice_starts(stream, {manual.size(), kEnd / 2}), std::vector<uint64_t>{});
  EXPECT_EQ(slice_starts(stream, {100, 101, 102}).size(), 1u);
}

// The whole run on a manual read in slices, one of whose reads fails: as with one stream, the
// old index stays, the count of what was found before the failure is reported, and 255.
std::atomic<uint64_t> g_fail_pread_at = kEnd;
std::string g_standard_error;

long failing_pread(int fd, void* buffer, size_t size, uint64_t offset) {
  const uint64_t fail_at = g_fail_pread_at.load();
  if (offset >= fail_at) {
    errno = EIO;
    return -1;
  }
  return kSystemFileOps.pread(fd, buffer, std::min<uint64_t>(size, fail_at - offset), offset);
}

long captured_write(int fd, const void* data, size_t size) {
  if (fd != kStandardError) return kSystemFileOps.write(fd, data, size);
  g_standard_error.append(static_cast<const char*>(data), size);
  return static_cast<long>(size);
}

TEST(SlicedRun, AReadFailingInALaterSliceEndsIn255) {
  if (usable_processors() < 2) GTEST_SKIP() << "a single processor: the run has one stream";
  namespace fs = std::filesystem;
  const ScratchDirectory scratch("slices");
  ASSERT_FALSE(scratch.path().empty());
  const fs::path& dir = scratch.path();
  const std::string manual = long_manual(3 * kMinSliceBytes, 21);
  std::ofstream(dir / "ZOTK41.MAN", std::ios::binary) << manual;
  std::ofstream(dir / "ZOTKMAN.IDX", std::ios::binary) << "old index\r\n";
  FileOps ops = kSystemFileOps;
  ops.pread = failing_pread;
  ops.write = captured_write;
  const std::string man = "MAN=" + dir.string();
  const uint64_t fail_at = 2 * kMinSliceBytes + 1000;
  for (const char* threads : {"MKZOTIDX_THREADS=1", "MKZOTIDX_THREADS=3"}) {
    SCOPED_TRACE(threads);
    const char* environment[] = {man.c_str(), threads, nullptr};
    g_fail_pread_at.store(fail_at);
    g_standard_error.clear();
    const int status = run(environment, ops);
    const std::string failed_error = g_standard_error;
    // The same manual cut where the read failed, built whole: the count reported is its own.
    g_fail_pread_at.store(kEnd);
    std::ofstream(dir / "ZOTK41.MAN", std::ios::binary) << manual.substr(0, fail_at);
    g_standard_error.clear();
    const std::string old_index = read_file(dir / "ZOTKMAN.IDX");
    if (std::string(threads) == "MKZOTIDX_THREADS=1") {
      // One stream reads with read, which does not fail here: the whole manual is indexed.
      EXPECT_EQ(status, kExitSuccess);
    } else {
      EXPECT_EQ(status, kExitIndexNotWritten);
      EXPECT_EQ(old_index, "old index\r\n");
      ASSERT_EQ(run(environment, ops), kExitSuccess);
      EXPECT_EQ(failed_error, g_standard_error);
    }
    std::ofstream(dir / "ZOTK41.MAN", std::ios::binary) << manual;
    std::ofstream(dir / "ZOTKMAN.IDX", std::ios::binary) << "old index\r\n";
  }
}

}  // namespace
