#include "os_processors.h"

#include <gtest/gtest.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <atomic>

namespace {

// A thread starts on a processor of its own, or anywhere when the caller has started more
// than there are processors, and is then free to run on every processor of the process.
TEST(StartThread, RunsItsBodyThenOnAnyProcessorOfTheProcess) {
  struct Seen {
    std::atomic<bool> ran = false;
    size_t processors = 0;
  };
  const size_t processors = usable_processors();
  for (size_t place = 1; place <= processors + 2; ++place) {
    Seen seen;
    OwnThread thread = start_thread(
        place,
        [](void* context) {
          Seen& seen = *static_cast<Seen*>(context);
#if defined(__linux__)
          cpu_set_t set;
          if (sched_getaffinity(0, sizeof set, &set) == 0)
            seen.processors = static_cast<size_t>(CPU_COUNT(&set));
#endif
          seen.ran = true;
        },
        &seen);
    ASSERT_NE(thread, nullptr) << place;
    thread.reset();  // joined
    EXPECT_TRUE(seen.ran) << place;
#if defined(__linux__)
    EXPECT_EQ(seen.processors, processors) << place;
#endif
  }
}

}  // namespace
