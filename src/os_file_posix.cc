#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os_file.h"

extern char** environ;

namespace {

constexpr mode_t kAnyRead = S_IRUSR | S_IRGRP | S_IROTH;
constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kNewFileMode = 0666;

long system_read(int fd, void* buffer, size_t size) {
  return ::read(fd, buffer, size);
}
long system_write(int fd, const void* data, size_t size) {
  return ::write(fd, data, size);
}
int system_close(int fd) {
  return ::close(fd);
}

int refuse(int fd) {
  ::close(fd);
  return kNoFile;
}

}  // namespace

const FileOps kSystemFileOps = {system_read, system_write, system_close};
const char kPathSeparator = '/';

int open_for_reading(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kNoFile;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (st.st_mode & kAnyRead) == 0) return refuse(fd);
  return fd;
}

int open_for_writing(const char* path) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
  if (fd >= 0) return fd;
  if (errno != EEXIST) return kNoFile;
  // Root may write through any mode; the read-only mark must hold for everyone, so decide
  // from the bits before anything is truncated.
  fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return kNoFile;
  struct stat st;
  if (fstat(fd, &st) != 0 || (st.st_mode & kAnyWrite) == 0) return refuse(fd);
  if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) return refuse(fd);
  return fd;
}

const char* const* process_environment() {
  return environ;
}

void prepare_standard_error() {}
