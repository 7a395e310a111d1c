// The scan carried out as its plan says, held against the plain path a byte at a time: one
// stream, slices cut at line feeds, and slices of a manual without any.
#include "scan_driver.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "scan_plan.h"
#include "scan_support.h"
#include "slice_support.h"
#include "test_support.h"
#include "tuning.h"

namespace {

// Exactly size bytes of short lines, ended by LFs or not at all, and now and then a page
// with an entry block.
std::string manual_of(size_t size, uint32_t seed, const char* line_end) {
  std::mt19937 random(seed);
  std::string text;
  for (size_t page = 0; text.size() < size; ++page) {
    text += "ZOT page " + std::to_string(page) + line_end;
    for (int i = static_cast<int>(random() % 40); i > 0; --i)
      text += std::string(random() % 90, 'b') + line_end;
    text += kMarkerText + line_end + line_end + "    w" + std::to_string(page) + " - s" + line_end;
  }
  text.resize(size);
  return text;
}

TEST(ScanPlanned, TheSameRecordsOnEveryPlan) {
  const struct {
    const char* what;
    std::string manual;
  } cases[] = {
      {"line feeds", manual_of(2 * kMinSliceBytes + 77777, 13, "\r\n")},
      {"no line feed", manual_of(3 * kMinSliceBytes + 11, 17, "")},
      {"a manual too short for slices", manual_of(2 * kMinSliceBytes - 1, 19, "\n")},
  };
  for (const auto& c : cases) {
    const Scanned plain = bytewise(c.manual);
    for (size_t processors : {size_t{1}, size_t{2}, size_t{3}, kMaxScanThreads}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(processors) + " processors");
      ManualStream stream;
      attach_fake_manual(stream, c.manual, {"planned"});
      const ScanPlan plan =
          plan_scan(stream.regular_size, stream.ops->pread != nullptr, processors, nullptr);
      EXPECT_EQ(plan.places.empty(), processors == 1 || c.manual.size() < 2 * kMinSliceBytes);
      EntryTable table;
      const int16_t final_line_counter = scan_planned(stream, plan, table);
      EXPECT_EQ(scanned(stream, final_line_counter, table), plain);
    }
  }
}

}  // namespace
