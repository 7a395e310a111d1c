#include "scan_plan.h"

#include <algorithm>

#include "os_environment.h"
#include "tuning.h"

namespace {

// Reads, as a number, a value of digits alone; 0 for anything else.
size_t parse_count(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  size_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
    value = value * 10 + static_cast<size_t>(*c - '0');
    if (value > kMaxScanThreads) value = kMaxScanThreads;  // no overflow, and no more anyway
  }
  return value;
}

}  // namespace

size_t scan_threads_for(const char* const* environment, size_t processors) {
  size_t threads = std::min(processors, kMaxScanThreads);
  const size_t asked = parse_count(find_environment_value(environment, kThreadsVariable));
  if (asked > 0 && asked < threads) threads = asked;
  return threads;
}

ScanPlan plan_scan(long long regular_size, bool at_offsets, size_t processors,
                   const char* const* environment) {
  const size_t allowed = scan_threads_for(environment, processors);
  if (allowed < 2 || !at_offsets || regular_size < 0) return {};
  const uint64_t size = static_cast<uint64_t>(regular_size);
  if (size < 2 * kMinSliceBytes) return {};
  ScanPlan plan;
  plan.threads = static_cast<size_t>(std::min<uint64_t>(allowed, size / kMinSliceBytes));
  plan.places = slice_places(size, plan.threads);
  if (plan.places.empty()) return {};
  return plan;
}

// A thread that the machine holds up then costs the run the time of a short slice at the end,
// not that of a long one: the others take up the rest between them.
std::vector<uint64_t> slice_places(uint64_t size, size_t threads) {
  std::vector<uint64_t> places;
  const uint64_t least = std::max<uint64_t>(kMinSliceBytes, size / (kSliceFloor * threads));
  for (uint64_t at = 0;;) {
    const uint64_t left = size - at;
    const uint64_t take = std::max<uint64_t>(left / (kSliceShare * threads), least);
    if (left < take + least) return places;
    at += take;
    places.push_back(at);
  }
}
