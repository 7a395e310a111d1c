#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os_file.h"

extern char** environ;

namespace {

constexpr mode_t kAnyRead = S_IRUSR | S_IRGRP | S_IROTH;
constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kNewFileMode = 0666;
// A file the run makes for itself: nobody else reads it before it has its final mode.
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPermissionBits = 07777;
constexpr char kNullDevice[] = "/dev/null";
// Where the null device is out of reach: a descriptor that holds the number and refuses both
// reading and writing.
constexpr char kPlaceholder[] = "/";
constexpr int kStandardDescriptors = 3;
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};
// Every signal whose default action ends the process and that a handler can catch; SIGPIPE
// and SIGXFSZ are ignored instead, and the real-time signals are added where there are any.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGIO)
    SIGIO,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGEMT)
    SIGEMT,
#endif
};
// Opening the manual failed for want of a resource, not because it is missing or unreadable.
constexpr int kResourceErrors[] = {EMFILE, ENFILE, ENOMEM};

std::atomic<const char*> g_temporary_file{nullptr};

long system_read(int fd, void* buffer, size_t size) {
  return ::read(fd, buffer, size);
}
long system_write(int fd, const void* data, size_t size) {
  return ::write(fd, data, size);
}
int system_close(int fd) {
  return ::close(fd);
}
long system_pread(int fd, void* buffer, size_t size, uint64_t offset) {
  return ::pread(fd, buffer, size, static_cast<off_t>(offset));
}
long long system_regular_size(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

int system_create(const char* path) {
  return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
}

int system_open_in_place(const char* path) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT) return fd;
  // Missing, or a link whose target is: created where a shell's redirection would create it.
  return ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, kNewFileMode);
}

int system_truncate(int fd, uint64_t length) {
  return ::ftruncate(fd, static_cast<off_t>(length));
}

void describe(const struct stat& st, FileStatus& status) {
  status.directory = S_ISDIR(st.st_mode);
  status.regular = S_ISREG(st.st_mode);
  status.symbolic_link = S_ISLNK(st.st_mode);
  status.read_only = !status.symbolic_link && (st.st_mode & kAnyWrite) == 0;
  status.links = st.st_nlink;
  status.device = st.st_dev;
  status.file = st.st_ino;
  status.mode = st.st_mode & kPermissionBits;
  status.owner = st.st_uid;
  status.group = st.st_gid;
  status.size = static_cast<uint64_t>(st.st_size);
#if defined(__APPLE__)
  const struct timespec& modified = st.st_mtimespec;
#else
  const struct timespec& modified = st.st_mtim;
#endif
  status.modified = int64_t{modified.tv_sec} * 1000000000 + modified.tv_nsec;
}

int system_status(int fd, FileStatus& status) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  describe(st, status);
  return 0;
}

int system_path_status(const char* path, FileStatus& status) {
  struct stat st;
  if (::lstat(path, &st) != 0) return -1;
  describe(st, status);
  return 0;
}

int system_change_owner(int fd, unsigned owner, unsigned group) {
  return ::fchown(fd, owner, group);
}
int system_change_mode(int fd, unsigned mode) {
  return ::fchmod(fd, mode);
}
int system_rename(const char* from, const char* to) {
  return ::rename(from, to);
}
int system_remove(const char* path) {
  return ::unlink(path);
}

int system_sync(int fd) {
#if defined(__linux__)
  return ::fdatasync(fd);
#else
  return ::fsync(fd);
#endif
}

int open_directory(const char* directory) {
  return ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A directory that we may not read cannot be opened to be synced, and some file systems cannot
// sync a directory at all: nothing more can be done there.
int system_sync_directory(const char* directory) {
  int fd = open_directory(directory);
  if (fd < 0) return errno == EACCES || errno == EPERM ? 0 : -1;
  int synced = ::fsync(fd);
  if (synced != 0 && (errno == EINVAL || errno == ENOTSUP)) synced = 0;
  int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}

// Linux names an open descriptor under /proc; linkat gives the unnamed file a name through it.
std::string descriptor_path(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

int system_create_unnamed(const char* directory) {
#if defined(O_TMPFILE)
  int fd = ::open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) {
    // A kernel older than the flag takes it for O_DIRECTORY alone.
    if (errno == EISDIR || errno == EINVAL) errno = EOPNOTSUPP;
    return -1;
  }
  struct stat st;
  if (::stat(descriptor_path(fd).c_str(), &st) == 0) return fd;
  // Without /proc the file could never be given its name.
  ::close(fd);
#else
  (void)directory;
#endif
  errno = EOPNOTSUPP;
  return -1;
}

int system_link_unnamed(int fd, const char* path) {
#if defined(O_TMPFILE)
  return ::linkat(AT_FDCWD, descriptor_path(fd).c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW);
#else
  (void)fd;
  (void)path;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

#if defined(__linux__)
// The names of a file's extended attributes, each ending in NUL; false when they cannot be
// listed. A file system without them has none.
bool attribute_names(const char* path, int fd, std::vector<char>& names) {
  for (;;) {
    ssize_t size = path ? ::llistxattr(path, nullptr, 0) : ::flistxattr(fd, nullptr, 0);
    if (size < 0 && (errno == ENOTSUP || errno == ENOSYS)) size = 0;
    if (size < 0) return false;
    names.resize(static_cast<size_t>(size));
    if (size == 0) return true;
    ssize_t got = path ? ::llistxattr(path, names.data(), names.size())
                       : ::flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grown since it was measured: measured again
  }
}

bool attribute_value(const char* path, const char* name, std::vector<char>& value) {
  for (;;) {
    ssize_t size = ::lgetxattr(path, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    if (size == 0) return true;
    ssize_t got = ::lgetxattr(path, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

bool listed(const std::vector<char>& names, const char* name) {
  for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1)
    if (std::strcmp(names.data() + at, name) == 0) return true;
  return false;
}
#endif

// Those the new file was born with (a directory's default access list) go unless the old file
// has them too, so that the replacement grants exactly what the old index granted.
int system_copy_attributes(const char* from, int fd) {
#if defined(__linux__)
  std::vector<char> old_names, new_names, value;
  if (!attribute_names(from, -1, old_names)) return -1;
  for (size_t at = 0; at < old_names.size(); at += std::strlen(old_names.data() + at) + 1) {
    const char* name = old_names.data() + at;
    if (!attribute_value(from, name, value)) return -1;
    if (::fsetxattr(fd, name, value.data(), value.size(), 0) != 0) return -1;
  }
  if (!attribute_names(nullptr, fd, new_names)) return -1;
  for (size_t at = 0; at < new_names.size(); at += std::strlen(new_names.data() + at) + 1) {
    const char* name = new_names.data() + at;
    if (!listed(old_names, name) && ::fremovexattr(fd, name) != 0) return -1;
  }
#else
  (void)from;
  (void)fd;
#endif
  return 0;
}

int system_lock_directory(const char* directory) {
  int fd = open_directory(directory);
  if (fd < 0) return kNoFile;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd);
    return kNoFile;
  }
  return fd;
}

int refuse(int fd) {
  ::close(fd);
  return kNoFile;
}

bool is_closed(int fd) {
  return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

// Opening takes the lowest free number, so the closed ones are filled in order. Read-only, so
// that a write to a descriptor that was closed still fails as it would have: --check and
// --help then say that their output is lost instead of sending it nowhere.
void fill_standard_descriptors() {
  for (int fd = 0; fd < kStandardDescriptors; ++fd) {
    if (!is_closed(fd)) continue;
    int opened = ::open(kNullDevice, O_RDONLY);
    if (opened < 0) opened = ::open(kPlaceholder, O_RDONLY | O_DIRECTORY);
    if (opened > fd) ::close(opened);
  }
}

// Only async-signal-safe calls: the file goes, then the signal ends the process as it would
// have without us.
void on_interrupt(int signal_number) {
  if (const char* path = g_temporary_file.load()) ::unlink(path);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void catch_ending_signal(int signal_number) {
  struct sigaction action = {};
  struct sigaction previous = {};
  action.sa_handler = on_interrupt;
  // No second signal runs the handler while the first removes the file.
  sigfillset(&action.sa_mask);
  // A signal that our caller ignores stays ignored, as for nohup.
  if (::sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  ::sigaction(signal_number, &action, nullptr);
}

void handle_signals() {
  for (int signal_number : kIgnoredSignals) ::signal(signal_number, SIG_IGN);
  for (int signal_number : kEndingSignals) catch_ending_signal(signal_number);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    catch_ending_signal(signal_number);
#endif
}

int system_open_for_reading(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kNoFile;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (st.st_mode & kAnyRead) == 0) {
    refuse(fd);
    errno = EACCES;  // there, but not a manual anyone may read
    return kNoFile;
  }
  return fd;
}

int not_regular(const struct stat& st) {
  errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  return kNoFile;
}

// The look comes first, so that no FIFO's open waits for a writer and no device hears of an
// open; one put in place after the look is opened without waiting (and never as a controlling
// terminal), seen for what it is and closed unread.
int system_open_regular_for_reading(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return kNoFile;
  if (!S_ISREG(st.st_mode)) return not_regular(st);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return kNoFile;
  if (::fstat(fd, &st) != 0) return refuse(fd);
  if (!S_ISREG(st.st_mode)) {
    refuse(fd);
    return not_regular(st);
  }
  if ((st.st_mode & kAnyRead) == 0) {
    refuse(fd);
    errno = EACCES;  // as open_for_reading refuses it
    return kNoFile;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) return refuse(fd);
  return fd;
}

}  // namespace

const FileOps kSystemFileOps = {
    system_read,           system_write,
    system_close,          system_open_for_reading,
    system_create,         system_open_in_place,
    system_truncate,       system_status,
    system_path_status,    system_change_owner,
    system_change_mode,    system_rename,
    system_remove,         system_sync,
    system_sync_directory, system_create_unnamed,
    system_link_unnamed,   system_copy_attributes,
    system_lock_directory, system_pread,
    system_regular_size,   system_open_regular_for_reading,
};
const char kPathSeparator = '/';

const char* const* process_environment() {
  return environ;
}

unsigned long process_id() {
  return static_cast<unsigned long>(::getpid());
}

uint64_t unpredictable_number() {
  uint64_t number = 0;
  if (::getentropy(&number, sizeof number) == 0) return number;
  // No entropy to be had: still a different number for each process and each call.
  static std::atomic<uint64_t> calls{0};
  uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return (now * 0x9E3779B97F4A7C15ull) ^ (uint64_t{process_id()} << 32) ^ ++calls;
}

unsigned new_file_mode() {
  // The umask can only be read by setting it; no other thread creates files meanwhile.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return kNewFileMode & ~mask;
}

bool manual_missing_or_unreadable(int error) {
  for (int resource : kResourceErrors)
    if (error == resource) return false;
  return true;
}

void prepare_process() {
  fill_standard_descriptors();
  handle_signals();
}

void guard_temporary_file(const char* path) {
  g_temporary_file.store(path);
}
