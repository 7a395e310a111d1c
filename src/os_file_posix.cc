#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <atomic>
#include <chrono>
#include <climits>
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

// The descriptor that `path` is taken relative to, and what of it is taken there: its last
// component in an opened directory, so that whatever the rest of the path leads to now is
// never reached.
int base_of(int directory) {
  return directory == kNoFile ? AT_FDCWD : directory;
}
const char* entry_of(int directory, const char* path) {
  if (directory == kNoFile) return path;
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

int system_create(int directory, const char* path) {
  return ::openat(base_of(directory), entry_of(directory, path),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
}

// The target of the link at `path`, as a path from where the process stands.
bool link_target(const char* path, std::string& target) {
  std::string read(PATH_MAX, '\0');
  ssize_t size = ::readlink(path, read.data(), read.size());
  if (size < 0 || static_cast<size_t>(size) >= read.size()) return false;
  read.resize(static_cast<size_t>(size));
  std::string link(path);
  size_t slash = link.rfind('/');
  if (read[0] == '/' || slash == std::string::npos)
    target = read;
  else
    target = link.substr(0, slash + 1) + read;
  return true;
}

int system_open_in_place(const char* path, bool create, std::string* created) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT || !create) return fd;
  // Missing, or a link whose target is: made where a shell's redirection would make it. Only a
  // file made here is named as made, so that a failed run removes that and nothing else.
  std::string target;
  if (!link_target(path, target)) target = path;
  fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
  if (fd >= 0) {
    if (created != nullptr) *created = target;
    return fd;
  }
  if (errno != EEXIST && errno != ELOOP) return fd;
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

// The attributes that no mode bit shows, where the system tells them.
void describe_attributes(int at, const char* path, int flags, FileStatus& status) {
#if defined(__linux__) && defined(STATX_ATTR_IMMUTABLE)
  struct statx extra;
  if (::statx(at, path, flags, 0, &extra) != 0) return;
  status.immutable = (extra.stx_attributes_mask & STATX_ATTR_IMMUTABLE) != 0 &&
                     (extra.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
  status.append_only = (extra.stx_attributes_mask & STATX_ATTR_APPEND) != 0 &&
                       (extra.stx_attributes & STATX_ATTR_APPEND) != 0;
#else
  (void)at;
  (void)path;
  (void)flags;
  (void)status;
#endif
}

int system_status(int fd, FileStatus& status) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  describe(st, status);
#if defined(AT_EMPTY_PATH)
  describe_attributes(fd, "", AT_EMPTY_PATH, status);
#endif
  return 0;
}

int system_path_status(const char* path, FileStatus& status) {
  struct stat st;
  if (::lstat(path, &st) != 0) return -1;
  describe(st, status);
  describe_attributes(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, status);
  return 0;
}

int system_target_status(const char* path, FileStatus& status) {
  struct stat st;
  if (::stat(path, &st) != 0) return -1;
  describe(st, status);
  describe_attributes(AT_FDCWD, path, 0, status);
  return 0;
}

int system_change_owner(int fd, unsigned owner, unsigned group) {
  return ::fchown(fd, owner, group);
}
int system_change_mode(int fd, unsigned mode) {
  return ::fchmod(fd, mode);
}
int system_rename(int directory, const char* from, const char* to) {
  return ::renameat(base_of(directory), entry_of(directory, from), base_of(directory),
                    entry_of(directory, to));
}
int system_remove(int directory, const char* path) {
  return ::unlinkat(base_of(directory), entry_of(directory, path), 0);
}

int system_sync(int fd) {
#if defined(__linux__)
  return ::fdatasync(fd);
#else
  return ::fsync(fd);
#endif
}

int system_open_directory(const char* directory) {
  return ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Some file systems cannot sync a directory at all: nothing more can be done there.
int system_sync_directory(int directory) {
  int synced = ::fsync(directory);
  if (synced != 0 && (errno == EINVAL || errno == ENOTSUP)) synced = 0;
  return synced;
}

constexpr long kLockPollNanoseconds = 10 * 1000 * 1000;
constexpr int kMillisecondsPerPoll = 10;

int system_lock(int fd, int milliseconds) {
  if (milliseconds < 0) {
    while (::flock(fd, LOCK_EX) != 0)
      if (errno != EINTR) return -1;
    return 0;
  }
  for (int waited = 0;; waited += kMillisecondsPerPoll) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return -1;
    if (waited >= milliseconds) break;
    struct timespec pause = {0, kLockPollNanoseconds};
    ::nanosleep(&pause, nullptr);
  }
  errno = EWOULDBLOCK;
  return -1;
}

int system_list_directory(int directory, void (*each)(const char* name, void* context),
                          void* context) {
  int own = ::dup(directory);
  if (own < 0) return -1;
  DIR* entries = ::fdopendir(own);
  if (entries == nullptr) {
    ::close(own);
    return -1;
  }
  ::rewinddir(entries);
  while (const struct dirent* entry = ::readdir(entries)) each(entry->d_name, context);
  ::closedir(entries);
  return 0;
}

// The lock is taken on what the name opens, and the name is removed only while it still
// names that file: a run that made it holds its lock as long as it lives.
int system_remove_abandoned(int directory, const char* name) {
  int fd = ::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened, named;
  bool abandoned = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                   ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                   ::fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                   named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
  int removed = abandoned ? ::unlinkat(directory, name, 0) : -1;
  ::close(fd);
  return removed;
}

// Linux names an open descriptor under /proc; linkat gives the unnamed file a name through it.
std::string descriptor_path(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

constexpr char kThisDirectory[] = ".";

int system_create_unnamed(int directory, const char* path) {
#if defined(O_TMPFILE)
  // Unnamed, nobody else can open it: it is born with the mode and access list that any new
  // file gets there.
  int fd = directory == kNoFile ? ::open(path, O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode)
                                : ::openat(directory, kThisDirectory,
                                           O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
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
  (void)path;
#endif
  errno = EOPNOTSUPP;
  return -1;
}

int system_link_unnamed(int fd, int directory, const char* path) {
#if defined(O_TMPFILE)
  return ::linkat(AT_FDCWD, descriptor_path(fd).c_str(), base_of(directory),
                  entry_of(directory, path), AT_SYMLINK_FOLLOW);
#else
  (void)fd;
  (void)directory;
  (void)path;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

#if defined(__linux__)
const AttributeCalls kSystemAttributeCalls = {
    .list = ::llistxattr,
    .get = ::lgetxattr,
    .set = ::fsetxattr,
    .list_open = ::flistxattr,
    .remove_open = ::fremovexattr,
};

// A file system without extended attributes has none to list.
bool no_attributes(int error) {
  return error == ENOTSUP || error == ENOSYS;
}

// The names of a file's extended attributes, each ending in NUL; false when they cannot be
// listed.
bool attribute_names(const AttributeCalls& calls, const char* path, int fd,
                     std::vector<char>& names) {
  for (;;) {
    ssize_t size = path ? calls.list(path, nullptr, 0) : calls.list_open(fd, nullptr, 0);
    if (size < 0 && no_attributes(errno)) size = 0;
    if (size < 0) return false;
    names.resize(static_cast<size_t>(size));
    if (size == 0) return true;
    ssize_t got = path ? calls.list(path, names.data(), names.size())
                       : calls.list_open(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grown since it was measured: measured again
  }
}

bool attribute_value(const AttributeCalls& calls, const char* path, const char* name,
                     std::vector<char>& value) {
  for (;;) {
    ssize_t size = calls.get(path, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    if (size == 0) return true;
    ssize_t got = calls.get(path, name, value.data(), value.size());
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

int system_copy_attributes(const char* from, int fd) {
#if defined(__linux__)
  return copy_attributes_with(kSystemAttributeCalls, from, fd);
#else
  (void)from;
  (void)fd;
  return 0;
#endif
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

unsigned effective_user() {
  return static_cast<unsigned>(::geteuid());
}

void hold_signals() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : kEndingSignals) sigaddset(&held, signal_number);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    sigaddset(&held, signal_number);
#endif
  // The faults of the program itself still end it: a held SIGSEGV would be fatal anyway.
  for (int fault : {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS})
    sigdelset(&held, fault);
  ::sigprocmask(SIG_BLOCK, &held, nullptr);
}

void prepare_process() {
  fill_standard_descriptors();
  handle_signals();
}

void guard_temporary_file(const char* path) {
  g_temporary_file.store(path);
}

#if defined(__linux__)
// Those the new file was born with (a directory's default access list) go unless the old file
// has them too, so that the replacement grants exactly what the old index granted.
int copy_attributes_with(const AttributeCalls& calls, const char* from, int fd) {
  std::vector<char> old_names, new_names, value;
  if (!attribute_names(calls, from, -1, old_names)) return -1;
  for (size_t at = 0; at < old_names.size(); at += std::strlen(old_names.data() + at) + 1) {
    const char* name = old_names.data() + at;
    if (!attribute_value(calls, from, name, value)) return -1;
    if (calls.set(fd, name, value.data(), value.size(), 0) != 0) return -1;
  }
  if (!attribute_names(calls, nullptr, fd, new_names)) return -1;
  for (size_t at = 0; at < new_names.size(); at += std::strlen(new_names.data() + at) + 1) {
    const char* name = new_names.data() + at;
    if (!listed(old_names, name) && calls.remove_open(fd, name) != 0) return -1;
  }
  return 0;
}
#endif
