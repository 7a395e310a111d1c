/*
 * Serves bytes held in memory through the same kind of call table that reads a file. hold_manual
 * copies a descriptor's bytes into a string; open_held then records that string's address and a
 * read position in a shared table, whose index the read and close calls take as the descriptor.
 * One mutex guards the table in each of them.
 */
#include "stream_held.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "format.h"
#include "os_read_some.h"

namespace {

struct HeldFile {
  const std::string* bytes = nullptr;  // nullptr while the number is free
  size_t pos = 0;
};

// The table's calls are plain functions: a descriptor is the number of its place here.
std::mutex g_held_mutex;
std::array<HeldFile, kMaxHeldFiles> g_held_files;

// The caller must hold g_held_mutex for as long as it uses the pointer.
HeldFile* held_file(int fd) {
  if (fd < 0 || static_cast<size_t>(fd) >= kMaxHeldFiles) return nullptr;
  HeldFile& file = g_held_files[static_cast<size_t>(fd)];
  return file.bytes != nullptr ? &file : nullptr;
}

long held_read(int fd, void* buffer, size_t size) {
  std::lock_guard lock(g_held_mutex);
  HeldFile* file = held_file(fd);
  if (file == nullptr) {
    errno = EBADF;
    return -1;
  }
  // pos stays within a string that does not shrink, so the difference cannot wrap; at the end it
  // gives 0.
  size = std::min(size, file->bytes->size() - file->pos);
  if (size > 0) std::memcpy(buffer, file->bytes->data() + file->pos, size);
  file->pos += size;
  return static_cast<long>(size);
}

long held_write(int, const void*, size_t) {
  errno = EBADF;
  return -1;
}

int held_close(int fd) {
  std::lock_guard lock(g_held_mutex);
  HeldFile* file = held_file(fd);
  if (file == nullptr) {
    errno = EBADF;
    return -1;
  }
  *file = HeldFile();
  return 0;
}

}  // namespace

const FileOps kHeldFileOps = {.read = held_read, .write = held_write, .close = held_close};

bool hold_manual(const FileOps& ops, int fd, std::string& bytes) {
  bytes.clear();
  auto block = std::make_unique<char[]>(kHeldReadSize);
  size_t end_of_text = std::string::npos;
  // With the first 0x1A at 9, 10 bytes held need another read and 11 end the loop.
  while (end_of_text == std::string::npos || bytes.size() <= end_of_text + 1) {
    const long got = read_some(ops, fd, block.get(), kHeldReadSize);
    if (got < 0) return false;
    if (got == 0) return true;
    const size_t from = bytes.size();
    bytes.append(block.get(), static_cast<size_t>(got));
    if (end_of_text == std::string::npos) end_of_text = bytes.find(kEndOfText, from);
  }
  return true;
}

int open_held(const std::string& bytes) {
  std::lock_guard lock(g_held_mutex);
  for (size_t k = 0; k < kMaxHeldFiles; ++k) {
    // An empty string still takes a place, since only a null pointer marks one free.
    if (g_held_files[k].bytes != nullptr) continue;
    g_held_files[k] = {&bytes, 0};
    return static_cast<int>(k);
  }
  errno = EMFILE;
  return kNoFile;
}
