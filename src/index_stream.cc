#include "index_stream.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr char kLineEnd[] = {'\r', '\n'};
constexpr char kLineFeed = '\n';

void flush(IndexStream& index) {
  const char* data = index.buffer.get();
  size_t left = index.used;
  index.used = 0;
  while (left > 0) {
    long put = index.ops->write(index.fd, data, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      index.failed = true;
      return;
    }
    data += put;
    left -= static_cast<size_t>(put);
  }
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

}  // namespace

IndexStream::~IndexStream() {
  if (fd != kNoFile) ops->close(fd);
}

void attach_index(IndexStream& index, int fd, const FileOps& ops) {
  index.ops = &ops;
  index.fd = fd;
  index.buffer = std::make_unique<char[]>(kIndexBufferSize);
  index.used = 0;
  index.failed = false;
}

bool open_index(IndexStream& index, const char* path, const FileOps& ops) {
  int fd = open_for_writing(path);
  if (fd == kNoFile) return false;
  attach_index(index, fd, ops);
  return true;
}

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
  if (index.fd == kNoFile) return false;
  flush(index);
  bool closed = index.ops->close(index.fd) == 0;
  index.fd = kNoFile;
  return closed && !index.failed;
}
