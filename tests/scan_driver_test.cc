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

TEST(ScanPlanned, TheSameRecordsOnEveryPlan) {
  std::mt19937 random(17);
  const struct {
    const char* what;
    std::string manual;
  } cases[] = {
      {"line feeds", long_manual(2 * kMinSliceBytes + 77777, 13)},
      {"no line feed", no_lf_manual(random, 3 * kMinSliceBytes + 11)},
      {"a manual too short for slices", long_manual(2 * kMinSliceBytes - 1, 19)},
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
