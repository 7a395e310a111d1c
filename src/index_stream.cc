/*
 * Turns index text into CR LF lines, gathers them in one buffer, and passes that to the file when
 * it is full or the stream closes. A stream must first go through open_index or attach_index,
 * which allocate the buffer; a deferred file also needs lock_index before the first write. A
 * failed write only sets a flag, which close_index checks to choose between committing and
 * discarding.
 */
#include "index_stream.h"

#include <cstring>

#include "format.h"
#include "os_write_all.h"

namespace {

constexpr char kLineEnd[] = {'\r', '\n'};

// After the first failure nothing more goes out, so that a file written in place holds a
// prefix of the index and never a later buffer after a hole.
void flush(IndexStream& index) {
  size_t size = index.used;
  // Emptied even when the write is skipped or fails: put_bytes counts on room after a flush and
  // would otherwise loop forever with a part of 0.
  index.used = 0;
  if (index.failed || size == 0) return;
  index.file.changed = true;
  if (!write_all(*index.ops, index.file.fd, index.buffer.get(), size)) {
    index.failed = true;
    return;
  }
  index.file.written += size;
}

void put_bytes(IndexStream& index, const char* data, size_t size) {
  while (size > 0) {
    if (index.used == kIndexBufferSize) flush(index);
    size_t room = kIndexBufferSize - index.used;
    size_t part = size < room ? size : room;
    std::memcpy(index.buffer.get() + index.used, data, part);
    index.used += part;
    data += part;
    size -= part;
  }
}

void start(IndexStream& index, const FileOps& ops) {
  index.ops = &ops;
  index.buffer = std::make_unique<char[]>(kIndexBufferSize);
  index.used = 0;
  index.failed = false;
}

}  // namespace

IndexStream::~IndexStream() {
  discard_index(*this);
}

void attach_index(IndexStream& index, int fd, const FileOps& ops) {
  start(index, ops);
  index.file = IndexFile();
  index.file.fd = fd;
}

bool open_index(IndexStream& index, const std::string& path, const std::string& directory,
                const FileStatus& manual, const FileOps& ops) {
  start(index, ops);
  return open_index_file(index.file, path, directory, manual, ops);
}

bool lock_index(IndexStream& index, const std::function<void()>& waiting) {
  if (index.file.fd == kNoFile && !index.file.deferred) return false;
  return lock_index_file(index.file, *index.ops, waiting);
}

bool index_directory_unchanged(const IndexStream& index) {
  return index_directory_unchanged(index.file, *index.ops);
}

// Text may be split anywhere between calls, as only the buffer carries over. An "a", LF, "b" goes
// out as "a", CR, LF, "b"; a CR already before the LF is kept, giving CR CR LF.
void index_write(IndexStream& index, const char* data, size_t size) {
  while (size > 0) {
    const char* lf = static_cast<const char*>(std::memchr(data, kLineFeed, size));
    size_t part = lf ? static_cast<size_t>(lf - data) : size;
    put_bytes(index, data, part);
    if (lf == nullptr) return;
    put_bytes(index, kLineEnd, sizeof kLineEnd);
    data += part + 1;
    size -= part + 1;
  }
}

bool close_index(IndexStream& index) {
  // Also the end of a deferred file that was never opened.
  if (index.file.fd == kNoFile) {
    discard_index(index);
    return false;
  }
  flush(index);
  if (index.failed) {
    discard_index(index);
    return false;
  }
  return commit_index_file(index.file, *index.ops);
}

void discard_index(IndexStream& index) {
  index.used = 0;
  discard_index_file(index.file, *index.ops);
}
