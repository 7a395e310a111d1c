#include <pthread.h>
#include <sched.h>

#include <new>
#include <thread>

#include "os_processors.h"

struct ThreadHandle {
  pthread_t thread;
  ThreadBody body;
  void* context;
#if defined(__linux__)
  cpu_set_t allowed;  // the process's, given back to the thread once it runs
  bool placed = false;
#endif
};

namespace {

// As a std::thread would, the process ends if the body lets an exception out.
void* run_thread(void* argument) noexcept {
  ThreadHandle& handle = *static_cast<ThreadHandle*>(argument);
#if defined(__linux__)
  if (handle.placed) sched_setaffinity(0, sizeof handle.allowed, &handle.allowed);
#endif
  handle.body(handle.context);
  return nullptr;
}

#if defined(__linux__)
// The place-th processor of allowed other than the caller's, or -1.
int processor_for(const cpu_set_t& allowed, size_t place) {
  const int here = sched_getcpu();
  size_t seen = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed) && cpu != here && ++seen == place) return cpu;
  return -1;
}

// Asks attributes for the thread to start on its own processor; false leaves them as they were.
bool place_thread(ThreadHandle& handle, pthread_attr_t& attributes, size_t place) {
  if (sched_getaffinity(0, sizeof handle.allowed, &handle.allowed) != 0) return false;
  const int cpu = processor_for(handle.allowed, place);
  if (cpu < 0) return false;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  return pthread_attr_setaffinity_np(&attributes, sizeof one, &one) == 0;
}
#endif

}  // namespace

size_t usable_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<size_t>(count);
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

void ThreadJoiner::operator()(ThreadHandle* thread) const {
  pthread_join(thread->thread, nullptr);
  delete thread;
}

OwnThread start_thread(size_t place, ThreadBody body, void* context) {
  std::unique_ptr<ThreadHandle> handle(new (std::nothrow) ThreadHandle());
  pthread_attr_t attributes;
  if (handle == nullptr || pthread_attr_init(&attributes) != 0) return {};
  handle->body = body;
  handle->context = context;
#if defined(__linux__)
  handle->placed = place_thread(*handle, attributes, place);
#else
  (void)place;
#endif
  const int created = pthread_create(&handle->thread, &attributes, run_thread, handle.get());
  pthread_attr_destroy(&attributes);
  if (created != 0) return {};
  return OwnThread(handle.release());
}
