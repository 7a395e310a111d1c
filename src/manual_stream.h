// The manual opened as a DOS text stream: every CR is dropped wherever it stands, a 0x1A byte
// ends the file, and a failing read counts as the end.
#pragma once

#include <cstddef>
#include <memory>

#include "os_file.h"

inline constexpr int kEndOfFile = -1;
inline constexpr size_t kManualBlockSize = 64 * 1024;

struct ManualStream {
  const FileOps* ops = &kSystemFileOps;
  int fd = kNoFile;
  std::unique_ptr<char[]> block;
  size_t pos = 0;  // the unread bytes of the block are [pos, end), CRs still in them
  size_t end = 0;
  bool file_ended = false;  // no further read of the file is made

  ManualStream() = default;
  ManualStream(const ManualStream&) = delete;
  ManualStream& operator=(const ManualStream&) = delete;
  ~ManualStream();
};

// A line read without its line feed, as it stands in the block.
struct PlainLine {
  const char* data;
  size_t size;
};

bool open_manual(ManualStream& manual, const char* path, const FileOps& ops);
// For tests and tools that scan bytes already in hand: the stream reads from fd through ops.
void attach_manual(ManualStream& manual, int fd, const FileOps& ops);
void close_manual(ManualStream& manual);

// The next byte as text, or kEndOfFile.
int manual_getc(ManualStream& manual);

// The common case, taken without copying: the next line read ends in a line feed (CR LF or
// LF), holds no other CR and fewer than 80 bytes before it, and lies whole in the block.
// Anything else is left for manual_getc and gives false.
bool take_plain_line(ManualStream& manual, PlainLine& line);
