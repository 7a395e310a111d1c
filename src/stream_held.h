// A manual that a second reading would not see again, a FIFO or a device, held in memory, so
// that a caller that reads it twice reads the same bytes both times.
#pragma once

#include <cstddef>
#include <string>

#include "os_file.h"
#include "tuning.h"

// The held files that may be open at once.
inline constexpr size_t kMaxHeldFiles = 4;

// Reads fd through ops to its end, or to the first byte past its first 0x1A (enough to tell
// whether anything follows the text), into bytes; false when a read fails.
bool hold_manual(const FileOps& ops, int fd, std::string& bytes);

// A descriptor that kHeldFileOps reads bytes through from their first byte, as a file; kNoFile
// when kMaxHeldFiles are open. The bytes must outlive it; its close gives the number back.
int open_held(const std::string& bytes);
extern const FileOps kHeldFileOps;
