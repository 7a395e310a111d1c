#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "os_file.h"

extern char** environ;

namespace {

constexpr mode_t kAnyRead = S_IRUSR | S_IRGRP | S_IROTH;
constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kPermissionBits = 07777;
constexpr char kNullDevice[] = "/dev/null";
// Where the null device is out of reach: a descriptor that holds the number and refuses both
// reading and writing.
constexpr char kPlaceholder[] = "/";
constexpr int kStandardDescriptors = 3;
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};
constexpr int kInterruptingSignals[] = {SIGINT, SIGTERM, SIGHUP};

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
  return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
}

int system_open_in_place(const char* path) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT) return fd;
  // Missing, or a link whose target is: created where a shell's redirection would create it.
  return ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, kNewFileMode);
}

int system_truncate(int fd) {
  return ::ftruncate(fd, 0);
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

int refuse(int fd) {
  ::close(fd);
  return kNoFile;
}

bool is_closed(int fd) {
  return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

// Opening takes the lowest free number, so the closed ones are filled in order.
void fill_standard_descriptors() {
  for (int fd = 0; fd < kStandardDescriptors; ++fd) {
    if (!is_closed(fd)) continue;
    int opened = ::open(kNullDevice, O_RDWR);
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

void handle_signals() {
  for (int signal_number : kIgnoredSignals) ::signal(signal_number, SIG_IGN);
  for (int signal_number : kInterruptingSignals) {
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (int blocked : kInterruptingSignals) sigaddset(&action.sa_mask, blocked);
    // A signal that our caller ignores stays ignored, as for nohup.
    if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
      continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

const FileOps kSystemFileOps = {
    system_read,     system_write,  system_close,       system_create,       system_open_in_place,
    system_truncate, system_status, system_path_status, system_change_owner, system_change_mode,
    system_rename,   system_remove, system_pread,       system_regular_size,
};
const char kPathSeparator = '/';

int open_for_reading(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kNoFile;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (st.st_mode & kAnyRead) == 0) return refuse(fd);
  return fd;
}

const char* const* process_environment() {
  return environ;
}

unsigned long process_id() {
  return static_cast<unsigned long>(::getpid());
}

void prepare_process() {
  fill_standard_descriptors();
  handle_signals();
}

void guard_temporary_file(const char* path) {
  g_temporary_file.store(path);
}
