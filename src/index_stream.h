// The index opened as a DOS text stream: every LF goes out as CR LF, nothing else changes.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "index_file.h"
#include "os_file.h"
#include "tuning.h"

struct IndexStream {
  const FileOps* ops = &kSystemFileOps;
  IndexFile file;
  std::unique_ptr<char[]> buffer;
  size_t used = 0;
  bool failed = false;  // some write did not reach the file; nothing more is written

  IndexStream() = default;
  IndexStream(const IndexStream&) = delete;
  IndexStream& operator=(const IndexStream&) = delete;
  ~IndexStream();  // as discard_index
};

// See open_index_file: false when the index is refused or can be neither made nor opened.
bool open_index(IndexStream& index, const std::string& path, const std::string& directory,
                const FileStatus& manual, const FileOps& ops);
// See lock_index_file: taken before the first byte of the index is written.
bool lock_index(IndexStream& index, const std::function<void()>& waiting);
// See index_directory_unchanged.
bool index_directory_unchanged(const IndexStream& index);
// For tests and tools that collect the bytes: the stream writes to fd through ops, in place.
void attach_index(IndexStream& index, int fd, const FileOps& ops);

// Buffered; a failure is remembered for close_index, never reported here.
void index_write(IndexStream& index, const char* data, size_t size);

// Writes out what is buffered, closes, and puts the new index in the old one's place. False
// when any write, the close or the replacement failed; the old index then stays as it was,
// unless the stream writes in place.
bool close_index(IndexStream& index);

// Closes without completing, and what is buffered is dropped: a new file is removed and the
// old index stays as it was; in place, what was written stays, and nothing after it.
void discard_index(IndexStream& index);
