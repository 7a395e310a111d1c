// The platform layer on Windows, where the manual's readers often are: the C runtime's
// descriptors in binary mode, so that the text translation is ours and the same everywhere.
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <windows.h>

#include <climits>

#include "os_file.h"

namespace {

constexpr size_t kMaxTransfer = INT_MAX;

unsigned transfer_size(size_t size) {
  return static_cast<unsigned>(size < kMaxTransfer ? size : kMaxTransfer);
}

long system_read(int fd, void* buffer, size_t size) {
  return _read(fd, buffer, transfer_size(size));
}
long system_write(int fd, const void* data, size_t size) {
  return _write(fd, data, transfer_size(size));
}
int system_close(int fd) {
  return _close(fd);
}

int refuse(int fd) {
  _close(fd);
  return kNoFile;
}

bool is_directory(int fd) {
  struct _stat64 st;
  return _fstat64(fd, &st) != 0 || (st.st_mode & _S_IFDIR) != 0;
}

}  // namespace

const FileOps kSystemFileOps = {system_read, system_write, system_close};
const char kPathSeparator = '\\';

void prepare_standard_error() {
  _setmode(kStandardError, _O_BINARY);
}

int open_for_reading(const char* path) {
  int fd = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return kNoFile;
  if (is_directory(fd)) return refuse(fd);
  return fd;
}

int open_for_writing(const char* path) {
  int fd =
      _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd >= 0) return fd;
  if (errno != EEXIST) return kNoFile;
  // The read-only mark is refused before anything is truncated.
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0 ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return kNoFile;
  fd = _open(path, _O_WRONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return kNoFile;
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0) return refuse(fd);
  if ((st.st_mode & _S_IFREG) != 0 && _chsize_s(fd, 0) != 0) return refuse(fd);
  return fd;
}

const char* const* process_environment() {
  return _environ;
}
