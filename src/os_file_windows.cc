// The platform layer on Windows, where the manual's readers often are: the C runtime's
// descriptors in binary mode, so that the text translation is ours and the same everywhere.
// Inside the program, paths and the environment are UTF-8; they meet the system as UTF-16, so
// that a directory of any name can be reached, whatever the code page.
// rand_s, the system's own unpredictable numbers, is declared only when asked for.
#define _CRT_RAND_S
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "os_file.h"

namespace {

constexpr size_t kMaxTransfer = INT_MAX;
constexpr int kStandardDescriptors = 3;
constexpr wchar_t kNullDevice[] = L"NUL";
constexpr int kRenameAttempts = 100;
constexpr DWORD kRenameWaitMilliseconds = 10;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::atomic<const wchar_t*> g_temporary_file{nullptr};
std::wstring g_temporary_path;
// Far past the end of any manual, so that holding it keeps no reader from any byte.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kLockLength = 1;

std::wstring wide(const char* text) {
  int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
  out.resize(static_cast<size_t>(size - 1));
  return out;
}

std::string utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<size_t>(size - 1));
  return out;
}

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
// ReadFile at an offset on a handle opened for reading in order moves the file's position past
// the bytes read: the table's pread says nothing of the position, and no caller reads such a
// descriptor in order.
long system_pread(int fd, void* buffer, size_t size, uint64_t offset) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (ReadFile(handle, buffer, transfer_size(size), &got, &at)) return static_cast<long>(got);
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  errno = EIO;
  return -1;
}
long long system_regular_size(int fd) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  LARGE_INTEGER size;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) return -1;
  return static_cast<long long>(size.QuadPart);
}

int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    default:
      return EACCES;
  }
}

// Through a handle, so that the temporary file can be deleted while open when a Ctrl+C ends
// the run.
int open_handle(const char* path, DWORD disposition) {
  HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

int system_create(int, const char* path) {
  return open_handle(path, CREATE_NEW);
}
// A missing target that is created is not named as made: the run cannot tell it from the
// link here, and a failed run leaves it.
int system_open_in_place(const char* path, bool create, std::string*) {
  return open_handle(path, create ? OPEN_ALWAYS : OPEN_EXISTING);
}
int system_truncate(int fd, uint64_t length) {
  return _chsize_s(fd, static_cast<long long>(length)) == 0 ? 0 : -1;
}

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

int system_sync(int fd) {
  if (FlushFileBuffers(handle_of(fd))) return 0;
  errno = EIO;
  return -1;
}

// A rename's entry is made to last by the file system itself.
int system_sync_directory(int) {
  return 0;
}

// No unnamed files here: the new index gets a name that no other run can guess.
int system_create_unnamed(int, const char*) {
  errno = EOPNOTSUPP;
  return -1;
}
int system_link_unnamed(int, int, const char*) {
  errno = EOPNOTSUPP;
  return -1;
}

// The new file takes the access list that its directory gives, as the old one did.
int system_copy_attributes(const char*, int) {
  return 0;
}

int system_open_directory(const char* directory) {
  HANDLE handle = CreateFileW(wide(directory).c_str(), GENERIC_READ, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return kNoFile;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
  if (fd < 0) CloseHandle(handle);
  return fd < 0 ? kNoFile : fd;
}

constexpr DWORD kLockPollMilliseconds = 10;

int system_lock(int fd, int milliseconds) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  for (int waited = 0;; waited += static_cast<int>(kLockPollMilliseconds)) {
    OVERLAPPED place = {};
    place.OffsetHigh = kLockOffsetHigh;
    DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (milliseconds < 0 ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (LockFileEx(handle, flags, 0, kLockLength, 0, &place)) return 0;
    if (milliseconds < 0 || GetLastError() != ERROR_LOCK_VIOLATION) {
      errno = EACCES;
      return -1;
    }
    if (waited >= milliseconds) break;
    Sleep(kLockPollMilliseconds);
  }
  errno = EWOULDBLOCK;
  return -1;
}

// The files of runs that were killed are not looked for here: a file that a live run has open
// could still be deleted.
int system_list_directory(int, void (*)(const char*, void*), void*) {
  return 0;
}
int system_remove_abandoned(int, const char*) {
  errno = EACCES;
  return -1;
}

void describe(HANDLE handle, FileStatus& status, bool link_itself) {
  BY_HANDLE_FILE_INFORMATION info = {};
  DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)) {
    status.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.symbolic_link = link_itself && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    status.regular = !status.directory && !status.symbolic_link;
    status.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    status.links = info.nNumberOfLinks;
    status.device = info.dwVolumeSerialNumber;
    status.file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    status.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    status.modified = static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                           info.ftLastWriteTime.dwLowDateTime);
  } else {
    // A device such as NUL or CON: written in place, never the manual.
    status.device = UINT64_MAX;
    status.file = reinterpret_cast<uintptr_t>(handle);
  }
}

int system_status(int fd, FileStatus& status) {
  intptr_t handle = _get_osfhandle(fd);
  if (handle == -1) return -1;
  status = FileStatus();
  describe(reinterpret_cast<HANDLE>(handle), status, false);
  return 0;
}

int system_path_status(const char* path, FileStatus& status) {
  HANDLE handle =
      CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return -1;
  }
  status = FileStatus();
  describe(handle, status, true);
  CloseHandle(handle);
  return 0;
}

int system_target_status(const char* path, FileStatus& status) {
  HANDLE handle = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return -1;
  }
  status = FileStatus();
  describe(handle, status, false);
  CloseHandle(handle);
  return 0;
}

// Windows files have no owner and mode of ours to keep.
int system_change_owner(int, unsigned, unsigned) {
  return 0;
}
int system_change_mode(int, unsigned) {
  return 0;
}

bool is_transient(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

// The index is briefly in use while another run, or a virus scanner, replaces or reads it.
int system_rename(int, const char* from, const char* to) {
  std::wstring source = wide(from), target = wide(to);
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
    DWORD error = GetLastError();
    if (!is_transient(error) || attempt == kRenameAttempts) {
      errno = errno_of(error);
      return -1;
    }
    Sleep(kRenameWaitMilliseconds);
  }
}
int system_remove(int, const char* path) {
  return _wunlink(wide(path).c_str());
}

int refuse(int fd) {
  _close(fd);
  return kNoFile;
}

bool is_directory(int fd) {
  struct _stat64 st;
  return _fstat64(fd, &st) != 0 || (st.st_mode & _S_IFDIR) != 0;
}

// Runs on a thread of its own; the process then ends as it would have without us.
BOOL WINAPI on_interrupt(DWORD) {
  if (const wchar_t* path = g_temporary_file.load()) DeleteFileW(path);
  return FALSE;
}

// Read-only, so that a write to a descriptor that was closed still fails as it would have.
void fill_standard_descriptors() {
  for (int fd = 0; fd < kStandardDescriptors; ++fd) {
    if (_get_osfhandle(fd) != -1) continue;
    int opened = _wopen(kNullDevice, _O_RDONLY | _O_BINARY);
    if (opened < 0 || opened == fd) continue;
    _dup2(opened, fd);
    _close(opened);
  }
}

int system_open_for_reading(const char* path) {
  int fd = _wopen(wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return kNoFile;
  if (is_directory(fd)) {
    refuse(fd);
    errno = EACCES;  // there, but not a manual
    return kNoFile;
  }
  return fd;
}

// A file name here leads to no FIFO; a device is no disk file.
int system_open_regular_for_reading(const char* path) {
  int fd = _wopen(wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return kNoFile;
  if (is_directory(fd)) {
    refuse(fd);
    errno = EISDIR;
    return kNoFile;
  }
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != FILE_TYPE_DISK) {
    refuse(fd);
    errno = EINVAL;
    return kNoFile;
  }
  return fd;
}

}  // namespace

const FileOps kSystemFileOps = {
    .read = system_read,
    .write = system_write,
    .close = system_close,
    .open_for_reading = system_open_for_reading,
    .create = system_create,
    .open_in_place = system_open_in_place,
    .truncate = system_truncate,
    .status = system_status,
    .path_status = system_path_status,
    .target_status = system_target_status,
    .change_owner = system_change_owner,
    .change_mode = system_change_mode,
    .rename = system_rename,
    .remove = system_remove,
    .sync = system_sync,
    .sync_directory = system_sync_directory,
    .create_unnamed = system_create_unnamed,
    .link_unnamed = system_link_unnamed,
    .copy_attributes = system_copy_attributes,
    .open_directory = system_open_directory,
    .lock = system_lock,
    .list_directory = system_list_directory,
    .remove_abandoned = system_remove_abandoned,
    .pread = system_pread,
    .regular_size = system_regular_size,
    .open_regular_for_reading = system_open_regular_for_reading,
};
const char kPathSeparator = '\\';

void prepare_process() {
  fill_standard_descriptors();
  _setmode(kStandardError, _O_BINARY);
  SetConsoleCtrlHandler(on_interrupt, TRUE);
}

void guard_temporary_file(const char* path) {
  if (path == nullptr) {
    g_temporary_file.store(nullptr);
    return;
  }
  g_temporary_file.store(nullptr);
  g_temporary_path = wide(path);
  g_temporary_file.store(g_temporary_path.c_str());
}

// The environment block in UTF-16 as the system keeps it, in its own order, each entry turned
// into UTF-8 once.
const char* const* process_environment() {
  static std::vector<std::string> entries;
  static std::vector<const char*> pointers;
  if (!pointers.empty()) return pointers.data();
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1)
      entries.push_back(utf8(entry));
    FreeEnvironmentStringsW(block);
  }
  for (const std::string& entry : entries) pointers.push_back(entry.c_str());
  pointers.push_back(nullptr);
  return pointers.data();
}

unsigned long process_id() {
  return GetCurrentProcessId();
}

uint64_t unpredictable_number() {
  unsigned int high = 0, low = 0;
  if (rand_s(&high) != 0 || rand_s(&low) != 0) {
    LARGE_INTEGER now = {};
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>(now.QuadPart) ^ (uint64_t{GetCurrentProcessId()} << 32);
  }
  return (uint64_t{high} << 32) | low;
}

// Windows files have no owner of ours to compare: every link is followed as before.
unsigned effective_user() {
  return 0;
}

// A Ctrl+C runs its handler on a thread of its own, and the rename is not undone by it.
void hold_signals() {}

// Windows files have no mode of ours to give.
unsigned new_file_mode() {
  return 0;
}

bool manual_missing_or_unreadable(int error) {
  return error != EMFILE && error != ENOMEM;
}
