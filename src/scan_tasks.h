// Tasks taken in turn by a few threads: the slices of a scan, and those of the check's placing.
#pragma once

#include <cstddef>
#include <functional>

// Runs task(k) for each k in [0, count) on up to threads threads, this one among them. Each
// takes the next k as soon as it is free, so that a thread the machine holds up costs the run
// one short task, not its share; none takes a k past one whose task returned true (the manual
// ends there). The tasks must not throw.
void take_in_turn(size_t count, size_t threads, const std::function<bool(size_t)>& task);
