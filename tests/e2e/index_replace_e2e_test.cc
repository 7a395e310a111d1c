// The run around the index, tried as users and their scripts set it up: closed standard
// descriptors, an index that is the manual under another name, limits, signals, concurrent
// runs and indexes that must be written in place. Whatever fails, the old index stays whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"

namespace fs = std::filesystem;

namespace {

const std::string kOldIndex = "00001 00002 old index\r\n";
const std::string kTemporaryPrefix = ".ZOTK";

std::string simple_manual() {
  return "ZOT page one\r\n" + kMarker + "\r\n" + "    alpha, beta - first two\r\n" + "\r\n";
}

const std::string kSimpleIndex =
    "-0002 00004 alpha first-two\r\n"
    "-0002 00004 beta first-two\r\n";

// One page of `headwords` names, ten to a line.
std::string manual_of(int headwords) {
  std::string text = "ZOT many\r\n" + kMarker + "\r\n    ";
  for (int i = 0; i < headwords; ++i) {
    text += 'w';
    text += std::to_string(i);
    text += i + 1 < headwords ? "," : " - many words\r\n";
    if (i % 10 == 9 && i + 1 < headwords) text += "\r\n    ";
  }
  return text + "\r\n";
}

// Two bytes a headword, so that the table outgrows memory long before the manual fills a disk.
std::string manual_of_tiny_headwords(int lines) {
  std::string line = "    ";
  while (line.size() + 2 <= 78) line += "a,";
  std::string text = "ZOT many\r\n" + kMarker + "\r\n";
  for (int i = 0; i < lines; ++i) text += line + "\r\n";
  return text + "    a - end\r\n\r\n";
}

// The sanitizers' runtimes reserve far more address space than any limit a test can set.
bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#endif
#endif
  return false;
}

// A lock taken by the test on a file or directory, of the kind given: on the directory, the
// lock that runs take before they change its index.
class HeldLock {
 public:
  HeldLock(const fs::path& path, int kind) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(flock(fd_, kind), 0);
  }
  ~HeldLock() { release(); }
  void release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Reads what the program writes to standard error until `expected` has come whole (the count
// report comes once the manual has been read, before the index is changed), or gives up after
// a while: a run that never says it must not hold the test forever.
std::string read_error_until(Started& started, const std::string& expected) {
  std::string got;
  char buffer[256];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
    struct pollfd ready = {started.standard_error, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    ssize_t n = read(started.standard_error, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

bool still_running(const Started& started) {
  int status = 0;
  return waitpid(started.pid, &status, WNOHANG) == 0;
}

// The extended attributes of a file, an access list included, by name.
std::map<std::string, std::string> attributes_of(const fs::path& path) {
  std::map<std::string, std::string> found;
  std::string names(65536, '\0');
  ssize_t size = llistxattr(path.c_str(), names.data(), names.size());
  EXPECT_GE(size, 0);
  for (size_t at = 0; size > 0 && at < static_cast<size_t>(size); at += strlen(&names[at]) + 1) {
    std::string value(65536, '\0');
    ssize_t got = lgetxattr(path.c_str(), &names[at], value.data(), value.size());
    EXPECT_GE(got, 0);
    found[&names[at]] = value.substr(0, got > 0 ? static_cast<size_t>(got) : 0);
  }
  return found;
}

// A POSIX access list as the kernel keeps it in its attribute: a version, then entries of a
// tag, permission bits and an id.
constexpr uint32_t kAclVersion = 2;
enum AclTag : uint16_t {
  kUserObject = 0x01,
  kUser = 0x02,
  kGroupObject = 0x04,
  kMask = 0x10,
  kOther = 0x20,
};
struct AclEntry {
  uint16_t tag;
  uint16_t permissions;
  uint32_t id;
};
std::string acl(std::initializer_list<AclEntry> entries) {
  std::string bytes(reinterpret_cast<const char*>(&kAclVersion), sizeof kAclVersion);
  for (const AclEntry& entry : entries) {
    bytes.append(reinterpret_cast<const char*>(&entry.tag), sizeof entry.tag);
    bytes.append(reinterpret_cast<const char*>(&entry.permissions), sizeof entry.permissions);
    bytes.append(reinterpret_cast<const char*>(&entry.id), sizeof entry.id);
  }
  return bytes;
}
constexpr uint32_t kNoId = UINT32_MAX;
constexpr uint16_t kReadWrite = 6;
constexpr uint32_t kDaemon = 1;

// Whether the program's files sit on a Linux file system whose descriptors /proc names.
bool proc_names_descriptors() {
  return fs::exists("/proc/self/fd");
}

// The program has the manual open: it is reading it.
bool reading(const Started& started, const fs::path& manual) {
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator("/proc/" + std::to_string(started.pid) + "/fd", error)) {
    std::error_code unreadable;
    if (fs::read_symlink(entry.path(), unreadable) == manual) return true;
  }
  return false;
}

// ThreadSanitizer's runtime holds a signal back until the program calls into it again, and a
// run that waits for a lock makes no such call.
bool thread_sanitized() {
#if defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  return true;
#endif
#endif
  return false;
}

class IndexReplace : public TemporaryDirectory {
 protected:
  std::string man() const { return "MAN=" + dir_.string(); }
  Outcome run(const Setting& setting = {}) {
    return run_program({"PATH=/usr/bin:/bin", man()}, {}, setting);
  }
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.insert(entry.path().filename().string());
    return names;
  }
  bool temporary_left() const {
    for (const std::string& name : files())
      if (name.rfind(kTemporaryPrefix, 0) == 0) return true;
    return false;
  }
  // The index that a plain run writes from the manual in place now.
  std::string plain_index() {
    fs::path saved = dir_ / "saved";
    bool had_index = fs::exists(index());
    if (had_index) fs::rename(index(), saved);
    Outcome outcome = run();
    EXPECT_EQ(outcome.status, 0);
    std::string written = read_file(index());
    fs::remove(index());
    if (had_index) fs::rename(saved, index());
    return written;
  }
};

TEST_F(IndexReplace, ClosedStandardDescriptorsChangeNothing) {
  SKIP_UNDER_LAUNCHER("Wine's own connection to its server needs the standard descriptors");
  const std::vector<std::vector<int>> combinations = {{},     {0},    {1},    {2},
                                                      {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}};
  write_file(manual(), simple_manual());
  for (const std::vector<int>& closed : combinations) {
    std::string what;
    for (int fd : closed) what += std::to_string(fd) + " ";
    SCOPED_TRACE("closed: " + what);
    write_file(index(), kOldIndex);
    Outcome outcome = run({.closed = closed});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(read_file(index()), kSimpleIndex) << "no byte of a message in the index";
    EXPECT_EQ(read_file(manual()), simple_manual());
    bool error_open = std::find(closed.begin(), closed.end(), 2) == closed.end();
    EXPECT_EQ(outcome.standard_error, error_open ? count_report(2) : "");
    EXPECT_EQ(outcome.standard_output, "");
    EXPECT_FALSE(temporary_left());
  }
}

TEST_F(IndexReplace, ABrokenPipeOnStandardErrorLosesOnlyTheMessage) {
  write_file(manual(), simple_manual());
  write_file(index(), kOldIndex);
  Outcome outcome = run({.broken_error_pipe = true});
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(read_file(index()), kSimpleIndex);
  EXPECT_FALSE(temporary_left());
}

TEST_F(IndexReplace, TheIndexIsNeverTheManual) {
  const struct {
    const char* what;
    void (*link)(const fs::path& manual, const fs::path& index);
  } cases[] = {
      {"the index a symbolic link to the manual",
       [](const fs::path& m, const fs::path& i) { fs::create_symlink(m.filename(), i); }},
      {"the index a hard link to the manual",
       [](const fs::path& m, const fs::path& i) { fs::create_hard_link(m, i); }},
      {"the manual a symbolic link to the index",
       [](const fs::path& m, const fs::path& i) {
         fs::rename(m, i);
         fs::create_symlink(i.filename(), m);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(manual(), simple_manual());
    c.link(manual(), index());
    Outcome outcome = run();
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.standard_error, kIndexNotCreated);
    EXPECT_EQ(read_file(manual()), simple_manual()) << "the manual is byte for byte as it was";
    EXPECT_FALSE(temporary_left());
    fs::remove(index());
    fs::remove(manual());
  }
}

TEST_F(IndexReplace, RefusedIndexesStayAsTheyWere) {
  write_file(manual(), simple_manual());
  write_file(index(), kOldIndex);
  fs::permissions(index(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Outcome read_only = run();
  EXPECT_EQ(read_only.status, 2) << "read-only holds for root too";
  EXPECT_EQ(read_only.standard_error, kIndexNotCreated);
  EXPECT_EQ(read_file(index()), kOldIndex);
  EXPECT_FALSE(temporary_left());
  fs::permissions(index(), fs::perms::owner_all);
  fs::remove(index());

  {
    fs::path target = dir_ / "read-only.idx";
    write_file(target, kOldIndex);
    fs::permissions(target, fs::perms::owner_read);
    fs::create_symlink(target.filename(), index());
    Outcome through_link = run();
    EXPECT_EQ(through_link.status, 2) << "a link to a read-only file";
    EXPECT_EQ(through_link.standard_error, kIndexNotCreated);
    EXPECT_EQ(read_file(target), kOldIndex);
    fs::remove(index());
    fs::permissions(target, fs::perms::owner_all);
  }

  fs::create_directory(index());
  write_file(index() / "inside", "kept");
  Outcome directory = run();
  EXPECT_EQ(directory.status, 2);
  EXPECT_EQ(directory.standard_error, kIndexNotCreated);
  EXPECT_EQ(read_file(index() / "inside"), "kept");
  EXPECT_FALSE(temporary_left());
}

TEST_F(IndexReplace, AFileSizeLimitEndsIn255WithTheOldIndex) {
  SKIP_UNDER_LAUNCHER("file size limits are POSIX");
  write_file(manual(), manual_of(2000));
  write_file(index(), kOldIndex);
  constexpr unsigned long long kLimit = 16 * 1024;
  Outcome outcome = run({.limits = {{RLIMIT_FSIZE, kLimit}}});
  EXPECT_EQ(outcome.signal, 0) << "SIGXFSZ is ignored";
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.standard_error, count_report(2000));
  EXPECT_EQ(read_file(index()), kOldIndex);
  EXPECT_FALSE(temporary_left());
}

TEST_F(IndexReplace, MemoryRunningOutEndsIn255WithTheOldIndex) {
  SKIP_UNDER_LAUNCHER("address space limits are POSIX");
  if (sanitized()) GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
  // About 1.5 million headwords: their table alone would take 90 MiB.
  write_file(manual(), manual_of_tiny_headwords(40000));
  write_file(index(), kOldIndex);
  constexpr unsigned long long kAddressSpace = 48ull << 20;
  Outcome outcome = run({.limits = {{RLIMIT_AS, kAddressSpace}, {RLIMIT_CORE, 0}}});
  EXPECT_EQ(outcome.signal, 0) << "no abort";
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.standard_error, "") << "no count report, no text of the library";
  EXPECT_EQ(read_file(index()), kOldIndex);
  EXPECT_FALSE(temporary_left());
}

TEST_F(IndexReplace, ASignalInMidRunLeavesTheOldIndexAndNoTemporaryFile) {
  SKIP_UNDER_LAUNCHER("POSIX signals");
  if (!proc_names_descriptors()) GTEST_SKIP() << "no /proc to see the run's open files";
  // Sparse: sixteen gibibytes of NUL bytes that take seconds to read and no disk.
  write_file(manual(), "");
  fs::resize_file(manual(), 16ull << 30);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    write_file(index(), kOldIndex);
    Started started = start_program({man()});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!reading(started, manual()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(reading(started, manual())) << "the run had begun reading";
    kill(started.pid, signal_number);
    Outcome outcome = finish_program(started);
    EXPECT_EQ(outcome.signal, signal_number) << "the run ends as the signal would end it";
    EXPECT_EQ(outcome.standard_error, "");
    EXPECT_EQ(read_file(index()), kOldIndex);
    EXPECT_FALSE(temporary_left());
  }
}

TEST_F(IndexReplace, ConcurrentRunsEachLeaveAWholeIndex) {
  write_file(manual(), manual_of(3000));
  const std::string single = plain_index();
  ASSERT_GT(single.size(), 64u * 1024) << "more than one buffer each";
  for (bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place, through a second link" : "replaced");
    if (in_place && test_launcher() != nullptr) continue;  // hard links are POSIX here
    fs::remove(index());
    write_file(index(), std::string(single.size() * 2, 'o'));
    fs::path other_name = dir_ / "other-name.idx";
    if (in_place) fs::create_hard_link(index(), other_name);
    constexpr int kRuns = 8;
    std::vector<Started> runs;
    for (int i = 0; i < kRuns; ++i) runs.push_back(start_program({man()}));
    for (Started& started : runs) {
      Outcome outcome = finish_program(started);
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.standard_error, count_report(3000));
    }
    EXPECT_EQ(read_file(index()), single);
    EXPECT_FALSE(temporary_left());
    if (in_place) fs::remove(other_name);
  }
}

// Another run holds the directory's lock: this one reads the manual and reports, then waits,
// and only then changes the index.
TEST_F(IndexReplace, ARunWaitsForTheDirectorysLockBeforeItChangesTheIndex) {
  SKIP_UNDER_LAUNCHER("POSIX advisory locks");
  write_file(manual(), simple_manual());
  fs::path other_name = dir_ / "other-name.idx";
  for (bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "replaced");
    fs::remove(index());
    write_file(index(), kOldIndex);
    if (in_place) fs::create_hard_link(index(), other_name);
    HeldLock lock(dir_, LOCK_EX);
    Started started = start_program({man()});
    EXPECT_EQ(read_error_until(started, count_report(2)), count_report(2));
    EXPECT_TRUE(still_running(started));
    EXPECT_EQ(read_file(index()), kOldIndex) << "nothing changed while the lock is held";
    lock.release();
    Outcome outcome = finish_program(started);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(read_file(index()), kSimpleIndex);
    EXPECT_EQ(fs::hard_link_count(index()), in_place ? 2u : 1u);
    fs::remove(other_name);
  }
}

// Every signal that ends a process and can be caught, while the new index is made: nothing is
// left, on any system, whether the new file has a name or not.
TEST_F(IndexReplace, EverySignalThatEndsTheRunLeavesNothingBehind) {
  SKIP_UNDER_LAUNCHER("POSIX signals");
  if (thread_sanitized()) GTEST_SKIP() << "ThreadSanitizer delivers no signal to a waiting run";
  write_file(manual(), simple_manual());
  const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTRAP,  SIGABRT,   SIGUSR1,
                         SIGUSR2, SIGALRM, SIGTERM, SIGXCPU,  SIGVTALRM, SIGPROF,
                         SIGIO,   SIGPWR,  SIGSYS,  SIGRTMIN, SIGRTMAX};
  for (int signal_number : signals) {
    SCOPED_TRACE(strsignal(signal_number));
    write_file(index(), kOldIndex);
    HeldLock lock(dir_, LOCK_EX);
    Started started = start_program({man()}, {}, {.limits = {{RLIMIT_CORE, 0}}});
    EXPECT_EQ(read_error_until(started, count_report(2)), count_report(2));
    kill(started.pid, signal_number);
    Outcome outcome = finish_program(started);
    EXPECT_EQ(outcome.signal, signal_number) << "the run ends as the signal would end it";
    EXPECT_EQ(read_file(index()), kOldIndex);
    EXPECT_EQ(files(), (std::set<std::string>{"ZOTK41.MAN", "ZOTKMAN.IDX"}));
  }
}

// Under nohup a hang-up is ignored before the program starts, and stays ignored.
TEST_F(IndexReplace, AHangUpThatTheCallerIgnoresChangesNothing) {
  SKIP_UNDER_LAUNCHER("POSIX signals");
  write_file(manual(), simple_manual());
  write_file(index(), kOldIndex);
  HeldLock lock(dir_, LOCK_EX);
  Started started = start_program({man()}, {}, {.ignored = {SIGHUP}});
  EXPECT_EQ(read_error_until(started, count_report(2)), count_report(2));
  kill(started.pid, SIGHUP);
  lock.release();
  Outcome outcome = finish_program(started);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(read_file(index()), kSimpleIndex);
}

// Out of descriptors, neither file is to blame for what cannot be done: the manual is not
// "not found", and the old index is kept.
TEST_F(IndexReplace, TooFewDescriptorsNeverLoseTheOldIndex) {
  SKIP_UNDER_LAUNCHER("descriptor limits are POSIX");
  write_file(manual(), simple_manual());
  const struct {
    const char* what;
    unsigned long long descriptors;
    int status;
    std::string standard_error;
  } cases[] = {
      {"none for the manual", 3, 255, ""},
      {"none for the new index", 4, 2, kIndexNotCreated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(index(), kOldIndex);
    Outcome outcome = run({.limits = {{RLIMIT_NOFILE, c.descriptors}}});
    if (outcome.standard_error.find("error while loading shared libraries") != std::string::npos)
      GTEST_SKIP() << "a program linked dynamically needs descriptors before it starts";
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.standard_error, c.standard_error);
    EXPECT_EQ(read_file(index()), kOldIndex);
    EXPECT_FALSE(temporary_left());
  }
}

// A group other than ours that this user may give a file: one of its supplementary groups.
gid_t another_group_of_ours() {
  std::vector<gid_t> groups(static_cast<size_t>(NGROUPS_MAX));
  int count = getgroups(static_cast<int>(groups.size()), groups.data());
  for (int i = 0; i < count; ++i)
    if (groups[static_cast<size_t>(i)] != getegid()) return groups[static_cast<size_t>(i)];
  return getegid();
}

TEST_F(IndexReplace, TheReplacedIndexKeepsItsModeAndOwner) {
  SKIP_UNDER_LAUNCHER("POSIX permission bits and owners");
  // Only root can give a file away; any user can give it another of its own groups.
  constexpr uid_t kOtherOwner = 4321;
  constexpr gid_t kOtherGroup = 8765;
  const bool root = geteuid() == 0;
  const gid_t other_group = root ? kOtherGroup : another_group_of_ours();
  enum Owner { kOurs, kAnotherOwnerAndGroup, kAnotherGroup };
  const struct {
    const char* what;
    mode_t mode;
    Owner owner;
  } cases[] = {
      {"owner read and write, group read", 0640, kOurs},
      {"set-group-ID", 02664, kOurs},
      {"set-user-ID", 04644, kOurs},
      {"sticky", 01644, kOurs},
      {"another owner and group", 0640, kAnotherOwnerAndGroup},
      {"another group alone", 0640, kAnotherGroup},
      {"another group alone, set-group-ID", 02664, kAnotherGroup},
  };
  write_file(manual(), simple_manual());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.owner == kAnotherOwnerAndGroup && !root) continue;  // only root gives a file away
    if (c.owner == kAnotherGroup && other_group == getegid()) continue;  // no other group
    fs::remove(index());
    write_file(index(), kOldIndex);
    uid_t owner = c.owner == kAnotherOwnerAndGroup ? kOtherOwner : geteuid();
    gid_t group = c.owner == kOurs           ? getegid()
                  : c.owner == kAnotherGroup ? other_group
                                             : kOtherGroup;
    ASSERT_EQ(chown(index().c_str(), owner, group), 0);
    ASSERT_EQ(chmod(index().c_str(), c.mode), 0);
    struct stat before;
    ASSERT_EQ(lstat(index().c_str(), &before), 0);
    ASSERT_EQ(before.st_mode & 07777, c.mode);
    Outcome outcome = run();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(read_file(index()), kSimpleIndex);
    struct stat after;
    ASSERT_EQ(lstat(index().c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not rewritten";
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
  }
}

// What a user set on the old index with setfacl and setfattr goes to the new one, and a
// directory's default access list gives it nothing the old one did not have.
TEST_F(IndexReplace, TheReplacedIndexKeepsItsAccessListAndAttributes) {
  SKIP_UNDER_LAUNCHER("POSIX access lists and extended attributes");
  write_file(manual(), simple_manual());
  const std::string daemon_reads_and_writes = acl({{kUserObject, kReadWrite, kNoId},
                                                   {kUser, kReadWrite, kDaemon},
                                                   {kGroupObject, 0, kNoId},
                                                   {kMask, kReadWrite, kNoId},
                                                   {kOther, 0, kNoId}});
  const std::string everyone_reads_and_writes = acl({{kUserObject, kReadWrite, kNoId},
                                                     {kUser, kReadWrite, kDaemon},
                                                     {kGroupObject, kReadWrite, kNoId},
                                                     {kMask, kReadWrite, kNoId},
                                                     {kOther, kReadWrite, kNoId}});
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> index_attributes;
    std::string directory_default;  // empty for none
  } cases[] = {
      {"an access list that lets a user in and keeps the group out",
       {{"system.posix_acl_access", daemon_reads_and_writes}},
       ""},
      {"attributes of the user", {{"user.origin", "made by hand"}, {"user.empty", ""}}, ""},
      {"both", {{"user.origin", "x"}, {"system.posix_acl_access", daemon_reads_and_writes}}, ""},
      {"none, in a directory whose default list lets everyone in", {}, everyone_reads_and_writes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(index());
    removexattr(dir_.c_str(), "system.posix_acl_default");
    write_file(index(), kOldIndex);
    ASSERT_EQ(chmod(index().c_str(), 0640), 0);
    for (const auto& [name, value] : c.index_attributes) {
      if (setxattr(index().c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
        if (errno == ENOTSUP) GTEST_SKIP() << "the file system refuses " << name;
        FAIL() << name << ": " << strerror(errno);
      }
    }
    if (!c.directory_default.empty() &&
        setxattr(dir_.c_str(), "system.posix_acl_default", c.directory_default.data(),
                 c.directory_default.size(), 0) != 0) {
      if (errno == ENOTSUP) GTEST_SKIP() << "the file system refuses access lists";
      FAIL() << strerror(errno);
    }
    struct stat before;
    ASSERT_EQ(lstat(index().c_str(), &before), 0);
    const std::map<std::string, std::string> attributes = attributes_of(index());
    Outcome outcome = run();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(read_file(index()), kSimpleIndex);
    struct stat after;
    ASSERT_EQ(lstat(index().c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not rewritten";
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(attributes_of(index()), attributes);
  }
  removexattr(dir_.c_str(), "system.posix_acl_default");
}

TEST_F(IndexReplace, ANewIndexGetsTheModeOfANewFile) {
  SKIP_UNDER_LAUNCHER("POSIX permission bits");
  write_file(manual(), simple_manual());
  mode_t mask = umask(0);
  umask(mask);
  Outcome outcome = run();
  EXPECT_EQ(outcome.status, 0);
  struct stat st;
  ASSERT_EQ(stat(index().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
}

// What a rename would lose, kept by writing in place.
TEST_F(IndexReplace, IndexesThatAreWrittenInPlace) {
  SKIP_UNDER_LAUNCHER("POSIX links and FIFOs");
  write_file(manual(), simple_manual());
  fs::path target = dir_ / "elsewhere.idx";
  fs::path other_name = dir_ / "other-name.idx";

  fs::create_symlink(target.filename(), index());
  Outcome dangling = run();
  EXPECT_EQ(dangling.status, 0);
  EXPECT_TRUE(fs::is_symlink(index())) << "the link stays a link";
  EXPECT_EQ(read_file(target), kSimpleIndex) << "its missing target is created";

  write_file(target, std::string(100000, 'o'));
  Outcome through = run();
  EXPECT_EQ(through.status, 0);
  EXPECT_TRUE(fs::is_symlink(index()));
  EXPECT_EQ(read_file(target), kSimpleIndex);
  fs::remove(index());
  fs::remove(target);

  write_file(index(), kOldIndex);
  fs::create_hard_link(index(), other_name);
  Outcome hard_link = run();
  EXPECT_EQ(hard_link.status, 0);
  EXPECT_EQ(fs::hard_link_count(index()), 2u) << "both names still name one file";
  EXPECT_EQ(read_file(other_name), kSimpleIndex);
  fs::remove(other_name);
  fs::remove(index());

  ASSERT_EQ(mkfifo(index().c_str(), 0666), 0);
  int reader = open(index().c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Outcome fifo = run();
  EXPECT_EQ(fifo.status, 0);
  std::string from_fifo(4096, '\0');
  ssize_t got = read(reader, from_fifo.data(), from_fifo.size());
  close(reader);
  EXPECT_EQ(from_fifo.substr(0, got > 0 ? static_cast<size_t>(got) : 0), kSimpleIndex);
  EXPECT_TRUE(fs::is_fifo(index()));
  EXPECT_FALSE(temporary_left());
}

TEST_F(IndexReplace, ADirectoryThatRefusesNewFilesWithAWritableIndex) {
  SKIP_UNDER_LAUNCHER("POSIX permission bits");
  if (geteuid() == 0) GTEST_SKIP() << "root may create files in any directory";
  write_file(manual(), simple_manual());
  write_file(index(), kOldIndex);
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  Outcome outcome = run();
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(read_file(index()), kSimpleIndex);
}

TEST_F(IndexReplace, ADeviceIsWrittenInPlaceAndItsFailureEndsIn255) {
  SKIP_UNDER_LAUNCHER("Linux devices");
  SKIP_UNLESS_WRITABLE("/dev/full");
  SKIP_UNLESS_WRITABLE("/dev/null");
  write_file(manual(), simple_manual());
  fs::create_symlink("/dev/full", index());
  Outcome full = run();
  EXPECT_EQ(full.status, 255);
  EXPECT_EQ(full.standard_error, count_report(2));
  fs::remove(index());
  fs::create_symlink("/dev/null", index());
  Outcome null = run();
  EXPECT_EQ(null.status, 0);
  EXPECT_TRUE(fs::is_symlink(index()));
  EXPECT_FALSE(temporary_left());
}

}  // namespace

namespace {

// The line that a run says once it has waited a second for another run's lock.
const std::string kWaitingForLock =
    "\x83\x66\x83\x42\x83\x8C\x83\x4E\x83\x67\x83\x8A\x82\xCC\x83\x8D\x83\x62\x83\x4E\x82\xAA\x8A"
    "\x4F\x82\xEA\x82\xE9\x82\xCC\x82\xF0\x91\xD2\x82\xC1\x82\xC4\x82\xA2\x82\xDC\x82\xB7\r\n";

// Whom a test that needs a user without privileges runs the program as: nobody where the suite
// runs as root, the suite's own user otherwise.
struct Unprivileged {
  uid_t uid;
  gid_t gid;
  Setting setting;
};
Unprivileged unprivileged() {
  if (geteuid() != 0) return {geteuid(), getegid(), {}};
  const struct passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) return {0, 0, {}};
  return {nobody->pw_uid,
          nobody->pw_gid,
          {.user = static_cast<int>(nobody->pw_uid), .group = static_cast<int>(nobody->pw_gid)}};
}
// The program cannot be started as that user where the path to it is closed to others.
bool runs_as(const Unprivileged& who) {
  if (who.uid == 0) return false;
  int status = run_program({}, {"--version"}, who.setting).status;
  return status != 126 && status != 127;
}
#define SKIP_UNLESS_UNPRIVILEGED(who) \
  if (!runs_as(who)) GTEST_SKIP() << "no user without privileges can run the program here"

// An attribute flag of chattr set on a file or directory of the test, and cleared again when
// the guard goes; `set` is false where the file system or this user cannot set it.
class AttributeFlag {
 public:
  AttributeFlag(const fs::path& path, int flag) : path_(path), flag_(flag) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= flag;
      set = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
  }
  ~AttributeFlag() { clear(); }
  void clear() {
    if (!set) return;
    int fd = open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~flag_;
      set = ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0;
    }
    if (fd >= 0) close(fd);
  }
  bool set = false;

 private:
  fs::path path_;
  int flag_;
};

// Gives the test's directory to another user for the length of a test, and back.
class GivenDirectory {
 public:
  GivenDirectory(const fs::path& directory, uid_t uid, gid_t gid) : directory_(directory) {
    EXPECT_EQ(chown(directory.c_str(), uid, gid), 0);
  }
  ~GivenDirectory() {
    chmod(directory_.c_str(), 0700);
    EXPECT_EQ(chown(directory_.c_str(), geteuid(), getegid()), 0);
  }

 private:
  fs::path directory_;
};

using IndexSafety = IndexReplace;

// A member of a group that may write the directory puts a link to a file of root's in the
// index's place: a privileged run follows it only when the link is its own user's or the
// directory owner's.
TEST_F(IndexSafety, ALinkThatSomeoneElsePlantedIsNotFollowed) {
  SKIP_UNDER_LAUNCHER("POSIX owners of links");
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  constexpr uid_t kPlanter = 4321;
  write_file(manual(), simple_manual());
  fs::path target = dir_ / "root-owned";
  write_file(target, "precious");
  fs::create_symlink(target.filename(), index());
  ASSERT_EQ(lchown(index().c_str(), kPlanter, kPlanter), 0);
  Outcome planted = run();
  EXPECT_EQ(planted.status, 2);
  EXPECT_EQ(planted.standard_error, kIndexNotCreated);
  EXPECT_EQ(read_file(target), "precious");
  EXPECT_TRUE(fs::is_symlink(index()));
  EXPECT_FALSE(temporary_left());

  GivenDirectory given(dir_, kPlanter, kPlanter);
  Outcome keepers = run();
  EXPECT_EQ(keepers.status, 0) << "the directory's owner made the link";
  EXPECT_EQ(read_file(target), kSimpleIndex);
}

// A killed run's temporary file has the program's own name and nobody holds its lock; a live
// run's is locked, and a file of any other name is the user's.
TEST_F(IndexSafety, ARunRemovesTheFilesThatKilledRunsLeft) {
  SKIP_UNDER_LAUNCHER("POSIX advisory locks");
  write_file(manual(), simple_manual());
  write_file(index(), kOldIndex);
  const std::vector<std::string> abandoned = {".ZOTK0ab9uv", ".ZOTKqqqqqq"};
  const std::vector<std::string> kept = {".ZOTKMAN.IDX.1234-0", ".ZOTKab12c",  ".ZOTKab12cde",
                                         ".ZOTKAB12CD",         ".ZOTKab12c!", "ZOTKab12cd"};
  for (const std::string& name : abandoned) write_file(dir_ / name, "killed");
  for (const std::string& name : kept) write_file(dir_ / name, "the user's");
  write_file(dir_ / ".ZOTKlive00", "a live run's");
  HeldLock live(dir_ / ".ZOTKlive00", LOCK_EX);
  Outcome outcome = run();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(read_file(index()), kSimpleIndex);
  for (const std::string& name : abandoned) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  for (const std::string& name : kept) EXPECT_EQ(read_file(dir_ / name), "the user's") << name;
  EXPECT_EQ(read_file(dir_ / ".ZOTKlive00"), "a live run's");
}

TEST_F(IndexSafety, AnAppendOnlyDirectoryIsRefusedBeforeAnythingIsWritten) {
  SKIP_UNDER_LAUNCHER("Linux attribute flags");
  write_file(manual(), simple_manual());
  write_file(index(), kOldIndex);
  AttributeFlag append_only(dir_, FS_APPEND_FL);
  if (!append_only.set) GTEST_SKIP() << "this user or file system cannot make it append-only";
  Outcome outcome = run();
  std::set<std::string> left = files();
  append_only.clear();
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.standard_error, kIndexNotCreated);
  EXPECT_EQ(read_file(index()), kOldIndex);
  EXPECT_EQ(left, (std::set<std::string>{"ZOTK41.MAN", "ZOTKMAN.IDX"}));
}

TEST_F(IndexSafety, AnImmutableOrAppendOnlyIndexIsRefusedUpFront) {
  SKIP_UNDER_LAUNCHER("Linux attribute flags");
  write_file(manual(), simple_manual());
  for (int flag : {FS_IMMUTABLE_FL, FS_APPEND_FL}) {
    for (bool through_link : {false, true}) {
      SCOPED_TRACE(std::string(flag == FS_IMMUTABLE_FL ? "immutable" : "append-only") +
                   (through_link ? ", through a link" : ""));
      fs::path file = through_link ? dir_ / "elsewhere.idx" : index();
      write_file(file, kOldIndex);
      if (through_link) fs::create_symlink(file.filename(), index());
      AttributeFlag unchangeable(file, flag);
      if (!unchangeable.set) GTEST_SKIP() << "this user or file system cannot set the flag";
      Outcome outcome = run();
      unchangeable.clear();
      EXPECT_EQ(outcome.status, 2);
      EXPECT_EQ(outcome.standard_error, kIndexNotCreated) << "no count report: nothing was read";
      EXPECT_EQ(read_file(file), kOldIndex);
      EXPECT_FALSE(temporary_left());
      fs::remove(index());
      fs::remove(file);
    }
  }
}

// A link whose target is not there yet: the target is made only once the manual was read
// whole, so a run that ends before that leaves nothing.
TEST_F(IndexSafety, NothingIsCreatedInPlaceBeforeTheManualIsRead) {
  SKIP_UNDER_LAUNCHER("POSIX signals");
  if (!proc_names_descriptors()) GTEST_SKIP() << "no /proc to see the run's open files";
  write_file(manual(), "");
  fs::resize_file(manual(), 16ull << 30);
  fs::path target = dir_ / "elsewhere.idx";
  fs::create_symlink(target.filename(), index());
  Started started = start_program({man()});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!reading(started, manual()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(fs::exists(target)) << "not made while the manual is read";
  kill(started.pid, SIGTERM);
  Outcome outcome = finish_program(started);
  EXPECT_EQ(outcome.signal, SIGTERM);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(index()));
}

// Neither locked nor synced, the directory cannot make the new index last: it is in place,
// and the status says so.
TEST_F(IndexSafety, ADirectoryThatMayBeWrittenButNotReadEndsIn255) {
  SKIP_UNDER_LAUNCHER("POSIX permission bits");
  Unprivileged who = unprivileged();
  SKIP_UNLESS_UNPRIVILEGED(who);
  write_file(manual(), simple_manual());
  write_file(index(), kOldIndex);
  ASSERT_EQ(chown(index().c_str(), who.uid, who.gid), 0);
  ASSERT_EQ(chmod(manual().c_str(), 0644), 0);
  GivenDirectory given(dir_, who.uid, who.gid);
  ASSERT_EQ(chmod(dir_.c_str(), 0300), 0);
  Outcome outcome = run(who.setting);
  ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.standard_error, count_report(2));
  EXPECT_EQ(read_file(index()), kSimpleIndex);
  EXPECT_FALSE(temporary_left());
}

// After a second a waiting run says what it waits for, once; any lock held on the directory
// holds it, a shared one too; written in place, the index file's own lock holds it as well.
TEST_F(IndexSafety, ARunThatWaitsForALockSaysSo) {
  SKIP_UNDER_LAUNCHER("POSIX advisory locks");
  write_file(manual(), simple_manual());
  fs::path other_name = dir_ / "other-name.idx";
  const struct {
    const char* what;
    bool on_index;
    int kind;
  } cases[] = {
      {"the directory's lock", false, LOCK_EX},
      {"a shared lock on the directory", false, LOCK_SH},
      {"the lock of an index written in place", true, LOCK_EX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(index());
    fs::remove(other_name);
    write_file(index(), kOldIndex);
    if (c.on_index) fs::create_hard_link(index(), other_name);
    HeldLock lock(c.on_index ? index() : dir_, c.kind);
    Started started = start_program({man()});
    const std::string waiting = count_report(2) + kWaitingForLock;
    EXPECT_EQ(read_error_until(started, waiting), waiting);
    EXPECT_TRUE(still_running(started));
    EXPECT_EQ(read_file(index()), kOldIndex) << "nothing changed while the lock is held";
    lock.release();
    Outcome outcome = finish_program(started);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.standard_error, "") << "said once";
    EXPECT_EQ(read_file(index()), kSimpleIndex);
  }
}

// A write by a user without privileges clears the set-ID bits of the file it writes: the run
// gives them back, as their owner.
TEST_F(IndexSafety, SetIdBitsStayWhenTheirOwnerRuns) {
  SKIP_UNDER_LAUNCHER("POSIX permission bits");
  Unprivileged who = unprivileged();
  SKIP_UNLESS_UNPRIVILEGED(who);
  write_file(manual(), simple_manual());
  ASSERT_EQ(chmod(manual().c_str(), 0644), 0);
  GivenDirectory given(dir_, who.uid, who.gid);
  for (mode_t mode : {mode_t{04644}, mode_t{02664}, mode_t{06664}}) {
    SCOPED_TRACE(mode);
    fs::remove(index());
    write_file(index(), kOldIndex);
    ASSERT_EQ(chown(index().c_str(), who.uid, who.gid), 0);
    ASSERT_EQ(chmod(index().c_str(), mode), 0);
    Outcome outcome = run(who.setting);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(read_file(index()), kSimpleIndex);
    struct stat after;
    ASSERT_EQ(lstat(index().c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(after.st_uid, who.uid);
  }
}

// A directory that refuses new files, by its mode to a user without privileges or by its
// immutable flag to root as well: the writable index is written in place.
TEST_F(IndexSafety, ADirectoryThatRefusesNewFilesAsAnyUser) {
  SKIP_UNDER_LAUNCHER("POSIX permission bits");
  write_file(manual(), simple_manual());
  ASSERT_EQ(chmod(manual().c_str(), 0644), 0);
  {
    SCOPED_TRACE("immutable");
    write_file(index(), kOldIndex);
    AttributeFlag immutable(dir_, FS_IMMUTABLE_FL);
    if (immutable.set) {
      Outcome outcome = run();
      immutable.clear();
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(read_file(index()), kSimpleIndex);
    }
  }
  Unprivileged who = unprivileged();
  if (!runs_as(who)) return;
  SCOPED_TRACE("read and search only");
  write_file(index(), kOldIndex);
  ASSERT_EQ(chown(index().c_str(), who.uid, who.gid), 0);
  GivenDirectory given(dir_, who.uid, who.gid);
  ASSERT_EQ(chmod(dir_.c_str(), 0500), 0);
  Outcome outcome = run(who.setting);
  ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(read_file(index()), kSimpleIndex);
}

// With no index yet, the new one is what any new file there would be: its mode and access
// list come from the directory's default list and the umask as open(O_CREAT, 0666) makes them.
TEST_F(IndexSafety, ANewIndexIsWhatAnyNewFileThereWouldBe) {
  SKIP_UNDER_LAUNCHER("POSIX access lists");
  write_file(manual(), simple_manual());
  constexpr uint32_t kGranted = 1001;
  constexpr uint16_t kRead = 4;
  const std::string directory_default = acl({{kUserObject, kReadWrite, kNoId},
                                             {kUser, kReadWrite, kGranted},
                                             {kGroupObject, kRead, kNoId},
                                             {kMask, kReadWrite, kNoId},
                                             {kOther, 0, kNoId}});
  if (setxattr(dir_.c_str(), "system.posix_acl_default", directory_default.data(),
               directory_default.size(), 0) != 0)
    GTEST_SKIP() << "the file system refuses access lists: " << strerror(errno);
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    fs::remove(index());
    fs::path touched = dir_ / "touched";
    fs::remove(touched);
    mode_t saved = umask(mask);
    int fd = open(touched.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    umask(saved);
    ASSERT_GE(fd, 0);
    close(fd);
    Outcome outcome = run({.file_mode_mask = static_cast<int>(mask)});
    EXPECT_EQ(outcome.status, 0);
    struct stat made, expected;
    ASSERT_EQ(lstat(index().c_str(), &made), 0);
    ASSERT_EQ(lstat(touched.c_str(), &expected), 0);
    EXPECT_EQ(made.st_mode & 07777, expected.st_mode & 07777);
    EXPECT_EQ(attributes_of(index()), attributes_of(touched));
  }
  removexattr(dir_.c_str(), "system.posix_acl_default");
}

// A file of the same file system mounted over the index's name, as a container is given one:
// no rename can replace it, so the complete new index is written over it.
TEST_F(IndexSafety, AnIndexMountedOverItsNameIsWrittenInPlace) {
  SKIP_UNDER_LAUNCHER("Linux mounts");
  write_file(manual(), simple_manual());
  write_file(index(), kOldIndex);
  fs::path mounted = dir_ / "mounted.idx";
  write_file(mounted, std::string(1000, 'o'));
  if (mount(mounted.c_str(), index().c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no bind mount here: " << strerror(errno);
  Outcome outcome = run();
  std::set<std::string> left = files();
  EXPECT_EQ(umount2(index().c_str(), MNT_DETACH), 0);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.standard_error, count_report(2));
  EXPECT_EQ(read_file(mounted), kSimpleIndex);
  EXPECT_EQ(read_file(index()), kOldIndex) << "the file under the mount is not touched";
  EXPECT_EQ(left, (std::set<std::string>{"ZOTK41.MAN", "ZOTKMAN.IDX", "mounted.idx"}));
}

// --check says that a run could not write the index, and why, in the run's own words, where a
// run ends in message 3; the index is then not said to be out of date.
TEST_F(IndexSafety, TheCheckSaysWhenARunCouldNotWriteTheIndex) {
  SKIP_UNDER_LAUNCHER("POSIX permission bits and links");
  write_file(manual(), simple_manual());
  const struct {
    const char* what;
    void (*make)(const fs::path& manual, const fs::path& index);
    const char* why;
  } cases[] = {
      {"a directory", [](const fs::path&, const fs::path& i) { fs::create_directory(i); },
       "it is a directory"},
      {"read-only, and current",
       [](const fs::path&, const fs::path& i) {
         write_file(i, kSimpleIndex);
         fs::permissions(i, fs::perms::owner_read | fs::perms::group_read);
       },
       "nobody may write it"},
      {"mode 000, and current",
       [](const fs::path&, const fs::path& i) {
         write_file(i, kSimpleIndex);
         fs::permissions(i, fs::perms::none);
       },
       "nobody may write it"},
      {"a link to the manual",
       [](const fs::path& m, const fs::path& i) { fs::create_symlink(m.filename(), i); },
       "it is the manual under another name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(manual(), index());
    Outcome check = run_program({man().c_str()}, {"--check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.standard_output, dir_.string() + "/ZOTKMAN.IDX: warning: a run could not " +
                                         "write the index: " + c.why + " [index-not-writable]\n");
    Outcome outcome = run();
    EXPECT_EQ(outcome.status, 2) << "the run's own decision";
    EXPECT_EQ(outcome.standard_error, kIndexNotCreated);
    give_back_permissions(index());
    fs::remove_all(index());
  }
}

}  // namespace
