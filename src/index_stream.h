// The index opened as a DOS text stream: every LF goes out as CR LF, nothing else changes.
#pragma once

#include <cstddef>
#include <memory>

#include "os_file.h"

inline constexpr size_t kIndexBufferSize = 64 * 1024;

struct IndexStream {
  const FileOps* ops = &kSystemFileOps;
  int fd = kNoFile;
  std::unique_ptr<char[]> buffer;
  size_t used = 0;
  bool failed = false;  // some write did not reach the file

  IndexStream() = default;
  IndexStream(const IndexStream&) = delete;
  IndexStream& operator=(const IndexStream&) = delete;
  ~IndexStream();
};

bool open_index(IndexStream& index, const char* path, const FileOps& ops);
void attach_index(IndexStream& index, int fd, const FileOps& ops);

// Buffered; a failure is remembered for close_index, never reported here.
void index_write(IndexStream& index, const char* data, size_t size);

// Writes out what is buffered and closes. False when any write or the close failed.
bool close_index(IndexStream& index);
