#include <windows.h>

#include <bit>
#include <cstdint>

#include "os_processors.h"

size_t usable_processors() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  return static_cast<size_t>(std::popcount(static_cast<uint64_t>(process)));
}
