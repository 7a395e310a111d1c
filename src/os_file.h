// The only door to the operating system: opening, reading, writing and closing files, the
// process environment and the path separator.
#pragma once

#include <cstddef>

inline constexpr int kNoFile = -1;
inline constexpr int kStandardError = 2;

// Reads, writes and closes go through a table so that tests can make the system fail; each
// call behaves as its POSIX namesake (-1 and errno on failure).
struct FileOps {
  long (*read)(int fd, void* buffer, size_t size);
  long (*write)(int fd, const void* data, size_t size);
  int (*close)(int fd);
};

extern const FileOps kSystemFileOps;
extern const char kPathSeparator;

// An existing file, not a directory, that its permission bits let someone read. kNoFile
// otherwise.
int open_for_reading(const char* path);

// Creates the file, or empties an existing one; a file whose permission bits let nobody write
// counts as read-only and is refused untouched, whoever runs us. kNoFile on failure.
int open_for_writing(const char* path);

const char* const* process_environment();

// Each message is written as its bytes and its own CR LF: where the system would translate
// standard error, it is told not to.
void prepare_standard_error();
