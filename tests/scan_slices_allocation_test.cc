// A slice whose memory runs out leaves the manual's descriptor to the manual's own stream.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "allocation_failure.h"
#include "scan_driver.h"
#include "scan_support.h"
#include "test_support.h"

namespace {

std::atomic<int> g_closes = 0;

int counted_close(int) {
  g_closes.fetch_add(1);
  return 0;
}

const FileOps kCountedCloseOps = [] {
  FileOps ops = kFakeSliceOps;
  ops.close = counted_close;
  return ops;
}();

// Lines and entry blocks, each slice with some of both.
std::string lined_manual(size_t size) {
  std::string text;
  for (size_t k = 0; text.size() < size; ++k)
    text += "ZOT page\r\nbody\r\nbody\r\n" + kMarkerText + "\r\n\r\n    w" + std::to_string(k) +
            " - s\r\nend\r\n";
  return text;
}

TEST(SliceMemory, ASliceWhoseBlockCannotBeHadClosesNothing) {
  constexpr size_t kSize = 8 * kManualBlockSize;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"slices cut at line feeds", lined_manual(kSize)},
      {"slices of a manual without LF", std::string(kSize, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ManualStream manual;
    attach_fake_manual(manual, c.bytes, {"sliced"});
    manual.ops = &kCountedCloseOps;
    std::vector<uint64_t> from;
    for (uint64_t at = kManualBlockSize; at < kSize; at += kManualBlockSize) from.push_back(at);
    g_closes.store(0);
    EntryTable table;
    {
      // A slice's stream, or a no-LF slice's reads, take a block of this size.
      const FailedAllocations failing(kManualBlockSize + kMarkPadding);
      EXPECT_THROW(scan_planned(manual, {.threads = 4, .places = from}, table), std::bad_alloc);
    }
    EXPECT_EQ(g_closes.load(), 0) << "a slice closed the manual's descriptor";
    close_manual(manual);
    EXPECT_EQ(g_closes.load(), 1);
  }
}

}  // namespace
