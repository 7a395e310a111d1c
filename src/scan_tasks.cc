#include "scan_tasks.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "os_processors.h"

namespace {

struct Work {
  size_t count;
  const std::function<bool(size_t)>& task;
  std::atomic<size_t> next = 0;
  std::atomic<size_t> ended_at = SIZE_MAX;
};

void take_tasks(Work& work) {
  for (size_t k; (k = work.next.fetch_add(1)) < work.count;) {
    if (k > work.ended_at.load()) return;
    if (work.task(k)) {
      size_t ended = work.ended_at.load();
      while (k < ended && !work.ended_at.compare_exchange_weak(ended, k)) {
      }
    }
  }
}

}  // namespace

void take_in_turn(size_t count, size_t threads, const std::function<bool(size_t)>& task) {
  Work work = {count, task};
  // Each thread is joined when it goes out of scope, memory run out or not; where no thread
  // is to be had, this one takes the tasks alone.
  std::vector<OwnThread> workers;
  workers.reserve(threads);
  for (size_t t = 1; t < std::min(threads, count); ++t) {
    OwnThread worker = start_thread(
        t, [](void* context) { take_tasks(*static_cast<Work*>(context)); }, &work);
    if (!worker) break;
    workers.push_back(std::move(worker));
  }
  take_tasks(work);
}
