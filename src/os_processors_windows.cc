/*
 * Counts processors from the affinity mask and runs each body on a std::thread that its handle
 * owns.
 */
#include <windows.h>

#include <bit>
#include <cstdint>
#include <exception>
#include <thread>

#include "os_processors.h"

// Windows spreads new threads over the processors itself: the thread is not placed.
struct ThreadHandle {
  std::thread thread;
};

size_t usable_processors() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  // One bit per processor: a mask of 0x0B gives 3.
  return static_cast<size_t>(std::popcount(static_cast<uint64_t>(process)));
}

void ThreadJoiner::operator()(ThreadHandle* thread) const {
  // Joined before the delete: destroying a joinable std::thread would terminate the process.
  thread->thread.join();
  delete thread;
}

OwnThread start_thread(size_t, ThreadBody body, void* context) {
  try {
    return OwnThread(new ThreadHandle{std::thread(body, context)});
  } catch (const std::exception&) {
    return {};
  }
}
