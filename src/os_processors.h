// How many processors the process may run on, from the platform, and threads started on them.
#pragma once

#include <cstddef>
#include <memory>

// The processors of the process's affinity, as nproc counts them, not the machine's total; at
// least 1.
size_t usable_processors();

// A thread of the run's own, joined when it goes: it ends before what it works on does.
struct ThreadHandle;
struct ThreadJoiner {
  void operator()(ThreadHandle* thread) const;
};
using OwnThread = std::unique_ptr<ThreadHandle, ThreadJoiner>;

using ThreadBody = void (*)(void* context);

// Starts body(context) in a new thread; empty when none can be started. A new thread left to
// the scheduler may be queued on its parent's processor, and one of the two then waits there
// before either is moved, a wait that a scan of a few tens of milliseconds feels. Where the
// platform can say, the thread therefore starts on a processor of its own among the process's,
// the place-th (from 1) other than the caller's, and may run on any of them once it runs.
OwnThread start_thread(size_t place, ThreadBody body, void* context);
