#include "scan_driver.h"

#include <vector>

#include "scan.h"
#include "scan_no_lf.h"
#include "scan_slices.h"

int16_t scan_planned(ManualStream& manual, const ScanPlan& plan, EntryTable& table) {
  if (plan.places.empty()) return scan_manual(manual, table);
  std::vector<uint64_t> starts = slice_starts(manual, plan.places);
  // No cut at all, as in a manual without LF: such a manual needs none.
  if (starts.empty()) {
    int16_t line_counter;
    if (scan_in_no_lf_slices(manual, table, plan.places, plan.threads, line_counter))
      return line_counter;
  }
  starts.insert(starts.begin(), 0);
  size_t joined;
  return scan_slices_at(manual, table, starts, plan.threads, nullptr, joined);
}
