// Memory that runs out on cue, for the tests of what a scan leaves when it does. The test
// program that links allocation_failure.cc has its own global operator new.
#pragma once

#include <cstddef>

// While one lives, every allocation of exactly size bytes fails with std::bad_alloc, in
// whichever thread makes it; others are made as always.
class FailedAllocations {
 public:
  explicit FailedAllocations(size_t size);
  ~FailedAllocations();
  FailedAllocations(const FailedAllocations&) = delete;
  FailedAllocations& operator=(const FailedAllocations&) = delete;
};
