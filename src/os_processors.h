// How many processors the process may run on, from the platform.
#pragma once

#include <cstddef>

// The processors of the process's affinity, as nproc counts them, not the machine's total; at
// least 1.
size_t usable_processors();
