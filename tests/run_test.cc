// The whole run in process, with the system made to fail through the platform's FileOps.
#include "run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fake_file.h"
#include "index_stream.h"
#include "scan_support.h"
#include "stream.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Which calls fail, each with the errno a real system would give.
struct Faults {
  int open_error = 0;                // the manual's open fails with this errno
  size_t read_fails_after = kNever;  // bytes of the manual read before every read fails
  bool full_buffer_write_fails = false;
  size_t write_fails_at = kNever;  // the index write of this number, from 0, fails; no other
  bool close_fails = false;
  bool create_fails = false;  // the directory refuses a new file, named or not
  bool open_in_place_fails = false;
  bool truncate_fails = false;
  bool status_fails = false;
  bool path_status_fails = false;
  bool change_mode_fails = false;
  bool rename_fails = false;
  int rename_error = 0;          // and the rename is not made
  int create_unnamed_error = 0;  // and no unnamed file is made
  int create_error = 0;          // and no named file is made
  int names_taken = 0;           // named files refused as taken before one is made
  bool sync_fails = false;
  bool sync_directory_fails = false;
  bool link_fails = false;
  bool copy_attributes_fails = false;
  int copy_attributes_error = 0;  // and the attributes are not copied
  bool change_owner_fails = false;
  int change_owner_error = 0;
  int change_mode_error = 0;
  int open_directory_error = 0;    // the directory cannot be opened, for its lock and its sync
  bool old_owner_differs = false;  // the index's status tells another owner or group
  bool old_group_differs = false;
  bool directory_on_other_device = false;  // the index is mounted over its name
  bool interrupt_reads = false;            // every other read of the manual is interrupted
  size_t manual_changes_after = kNever;    // bytes read when the manual gets more bytes
  size_t manual_replaced_after = kNever;   // ... or a new file is renamed over it
  size_t manual_rewritten_after = kNever;  // ... or it is written over, its size kept
  bool manual_rewritten = false;
  std::string manual_path = {};
  int rename_raises = 0;  // this signal is sent to the run once the rename is made, or before
  bool raise_before_rename = false;
  bool linked = false;       // the new file was given its name
  int calls_after_link = 0;  // other calls on the index's files, between the link and the rename
  int calls_before_rename = -1;  // ... as the rename found them
  unsigned created_mode = 0;     // of the last named file made
  // The counters from here on are advanced by the faulty calls themselves, so a Faults that has
  // been through a run is not fit for another one.
  size_t bytes_read = 0;
  size_t reads = 0;
  size_t index_writes = 0;
  std::string standard_error = {};
};

// The replaced calls get no context argument, so their settings and counters live here. A test
// sets it before the run and reads standard_error from it afterwards.
Faults g_faults;

// Another process at work on the manual while it is read: it appends to it, or saves a new
// version under its name as an editor does.
void change_the_manual() {
  if (g_faults.bytes_read >= g_faults.manual_changes_after) {
    g_faults.manual_changes_after = kNever;
    std::ofstream(g_faults.manual_path, std::ios::binary | std::ios::app)
        << "  body text added by another program\r\n";
  }
  if (g_faults.bytes_read >= g_faults.manual_replaced_after) {
    g_faults.manual_replaced_after = kNever;
    std::string saved = g_faults.manual_path + ".new";
    std::ofstream(saved, std::ios::binary) << "ZOT another version\r\n";
    fs::rename(saved, g_faults.manual_path);
  }
  if (g_faults.bytes_read >= g_faults.manual_rewritten_after) {
    g_faults.manual_rewritten_after = kNever;
    std::ifstream in(g_faults.manual_path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::replace(text.begin(), text.end(), 's', 'S');
    std::fstream(g_faults.manual_path, std::ios::binary | std::ios::in | std::ios::out) << text;
    g_faults.manual_rewritten = true;
  }
}

long faulty_read(int fd, void* buffer, size_t size) {
  change_the_manual();
  // Calls 0, 2, 4 and so on are interrupted, so a read that is made again at once gets through.
  if (g_faults.interrupt_reads && g_faults.reads++ % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  if (g_faults.bytes_read >= g_faults.read_fails_after) {
    errno = EIO;
    return -1;
  }
  // Shortens the read that would cross the limit, so the failure falls on an exact byte: with a
  // limit of 100 and 80 bytes read, a request for 64 becomes one for 20.
  if (g_faults.read_fails_after != kNever && size > g_faults.read_fails_after - g_faults.bytes_read)
    size = g_faults.read_fails_after - g_faults.bytes_read;
  long got = kSystemFileOps.read(fd, buffer, size);
  if (got > 0) g_faults.bytes_read += static_cast<size_t>(got);
  return got;
}

long faulty_write(int fd, const void* data, size_t size) {
  // Kept in memory and never failing, so a test can compare the whole report whatever happens to
  // the index.
  if (fd == kStandardError) {
    g_faults.standard_error.append(static_cast<const char*>(data), size);
    return static_cast<long>(size);
  }
  // Every index write moves the counter on, unless the first condition has already failed it. With
  // write_fails_at = 2 the third write fails and the fourth would succeed again.
  bool fails = (g_faults.full_buffer_write_fails && size == kIndexBufferSize) ||
               g_faults.index_writes++ == g_faults.write_fails_at;
  if (fails) {
    errno = ENOSPC;
    return -1;
  }
  return kSystemFileOps.write(fd, data, size);
}

void note_call() {
  if (g_faults.linked) ++g_faults.calls_after_link;
}

int faulty_close(int fd) {
  note_call();
  int closed = kSystemFileOps.close(fd);
  if (!g_faults.close_fails) return closed;
  errno = EIO;
  return -1;
}

// Gives a failure the form of a system call's, errno and -1, in a single expression that fits the
// conditionals below.
int fail_with(int error) {
  errno = error;
  return -1;
}

int faulty_open_for_reading(const char* path) {
  return g_faults.open_error != 0 ? fail_with(g_faults.open_error)
                                  : kSystemFileOps.open_for_reading(path);
}

int faulty_create(int directory, const char* path) {
  if (g_faults.create_fails) return fail_with(EACCES);
  if (g_faults.create_error != 0) return fail_with(g_faults.create_error);
  if (g_faults.names_taken > 0) {
    --g_faults.names_taken;
    return fail_with(EEXIST);
  }
  int fd = kSystemFileOps.create(directory, path);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0) g_faults.created_mode = st.st_mode & 07777;
  return fd;
}
int faulty_create_unnamed(int directory, const char* path) {
  if (g_faults.create_fails) return fail_with(EACCES);
  if (g_faults.create_unnamed_error != 0) return fail_with(g_faults.create_unnamed_error);
  return kSystemFileOps.create_unnamed(directory, path);
}
int faulty_open_in_place(const char* path, bool create, std::string* created) {
  return g_faults.open_in_place_fails ? fail_with(EACCES)
                                      : kSystemFileOps.open_in_place(path, create, created);
}
int faulty_truncate(int fd, uint64_t length) {
  return g_faults.truncate_fails ? fail_with(EIO) : kSystemFileOps.truncate(fd, length);
}
int faulty_status(int fd, FileStatus& status) {
  if (g_faults.status_fails) return fail_with(EIO);
  const int result = kSystemFileOps.status(fd, status);
  // A rewrite within a tick of the file system's clock leaves the time as it was: only the
  // time can tell a rewrite of the same size, so it is made to tell.
  struct stat manual;
  if (result == 0 && g_faults.manual_rewritten &&
      stat(g_faults.manual_path.c_str(), &manual) == 0 &&
      status.file == static_cast<uint64_t>(manual.st_ino))
    ++status.modified;
  return result;
}
int faulty_path_status(const char* path, FileStatus& status) {
  if (g_faults.path_status_fails) return fail_with(EIO);
  int result = kSystemFileOps.path_status(path, status);
  bool directory = std::string_view(path).ends_with('/');
  if (directory && g_faults.directory_on_other_device) ++status.device;
  if (!directory && g_faults.old_owner_differs) ++status.owner;
  if (!directory && g_faults.old_group_differs) ++status.group;
  return result;
}
int faulty_change_owner(int fd, unsigned owner, unsigned group) {
  if (g_faults.change_owner_error != 0) return fail_with(g_faults.change_owner_error);
  return g_faults.change_owner_fails ? fail_with(EPERM)
                                     : kSystemFileOps.change_owner(fd, owner, group);
}
int faulty_change_mode(int fd, unsigned mode) {
  note_call();
  if (g_faults.change_mode_error != 0) return fail_with(g_faults.change_mode_error);
  return g_faults.change_mode_fails ? fail_with(EPERM) : kSystemFileOps.change_mode(fd, mode);
}
int faulty_open_directory(const char* directory) {
  if (g_faults.open_directory_error != 0) return fail_with(g_faults.open_directory_error);
  return kSystemFileOps.open_directory(directory);
}
int faulty_rename(int directory, const char* from, const char* to) {
  g_faults.calls_before_rename = g_faults.calls_after_link;
  if (g_faults.rename_raises != 0 && g_faults.raise_before_rename) raise(g_faults.rename_raises);
  int renamed = g_faults.rename_fails        ? fail_with(EXDEV)
                : g_faults.rename_error != 0 ? fail_with(g_faults.rename_error)
                                             : kSystemFileOps.rename(directory, from, to);
  if (g_faults.rename_raises != 0) raise(g_faults.rename_raises);
  return renamed;
}
int faulty_sync(int fd) {
  note_call();
  return g_faults.sync_fails ? fail_with(EIO) : kSystemFileOps.sync(fd);
}
int faulty_sync_directory(int directory) {
  return g_faults.sync_directory_fails ? fail_with(EIO) : kSystemFileOps.sync_directory(directory);
}
int faulty_link_unnamed(int fd, int directory, const char* path) {
  if (g_faults.link_fails) return fail_with(ENOSPC);
  int linked = kSystemFileOps.link_unnamed(fd, directory, path);
  g_faults.linked = linked == 0;
  return linked;
}
int faulty_copy_attributes(const char* from, int fd) {
  if (g_faults.copy_attributes_error != 0) return fail_with(g_faults.copy_attributes_error);
  return g_faults.copy_attributes_fails ? fail_with(ENOTSUP)
                                        : kSystemFileOps.copy_attributes(from, fd);
}

const FileOps kFaultyOps = [] {
  FileOps ops = kSystemFileOps;
  ops.read = faulty_read;
  ops.write = faulty_write;
  ops.close = faulty_close;
  ops.open_for_reading = faulty_open_for_reading;
  ops.create = faulty_create;
  ops.open_in_place = faulty_open_in_place;
  ops.truncate = faulty_truncate;
  ops.status = faulty_status;
  ops.path_status = faulty_path_status;
  ops.change_owner = faulty_change_owner;
  ops.change_mode = faulty_change_mode;
  ops.rename = faulty_rename;
  ops.sync = faulty_sync;
  ops.sync_directory = faulty_sync_directory;
  ops.create_unnamed = faulty_create_unnamed;
  ops.link_unnamed = faulty_link_unnamed;
  ops.copy_attributes = faulty_copy_attributes;
  ops.open_directory = faulty_open_directory;
  ops.pread = nullptr;
  ops.regular_size = nullptr;
  return ops;
}();

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The messages are written as escaped bytes, so the comparison does not depend on the encoding of
// this source. This one follows the count directly, as in "4000" + kCountReportText.
const std::string kCountReportText =
    "\x8E\xED\x97\xDE\x82\xCC\x8C\xA9\x8F\x6F\x82\xB5\x8C\xEA\x82\xF0\x94\xAD\x8C\xA9\x82\xB5"
    "\x82\xDC\x82\xB5\x82\xBD\r\n";
const std::string kIndexNotCreated =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8D\xEC\x82\xEA\x82\xDC\x82\xB9\x82\xF1\r\n";
const std::string kManualNotFound =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9"
    "\x82\xF1\r\n";
const std::string kNothing;
const std::string kOldIndex = "00001 00002 old index\r\n";
// Not the mode a new file gets under any usual umask, so that keeping it takes a call.
constexpr fs::perms kOldMode = fs::perms::owner_read | fs::perms::owner_write |
                               fs::perms::others_read | fs::perms::others_write;

// Pages of entries, enough to fill several of the manual's blocks and the index's buffer.
std::string big_manual(int pages) {
  std::string manual;
  for (int page = 0; page < pages; ++page) {
    manual += "ZOT page " + std::to_string(page) + "\r\n\r\n  \x96\xBC\x91\x4F\r\n\r\n";
    // Two names on the line give two index entries for each page, so 3 pages give 6 entries and
    // 2000 pages give 4000. The expected counts in the tests rest on this.
    manual += "    p" + std::to_string(page) + "a, p" + std::to_string(page) +
              "b - summary of a page with a few words\r\n\r\n";
    // Padding of 20 lines of 42 bytes, 840 bytes a page, which spreads the entries over several
    // blocks.
    for (int line = 0; line < 20; ++line) manual += "  body text of the page, line after line\r\n";
  }
  return manual;
}

class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "mkzotidx-run-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name;
    g_faults = Faults();
    sigprocmask(SIG_SETMASK, nullptr, &signal_mask_);
  }
  // A run that put its index in place holds the signals until the process ends.
  void TearDown() override {
    sigprocmask(SIG_SETMASK, &signal_mask_, nullptr);
    fs::remove_all(dir_);
  }
  sigset_t signal_mask_;

  int run_on(const std::string& manual, const FileOps& ops) {
    // The stream is a temporary that is closed at the end of the statement, so the whole manual is
    // in the file before the run opens it.
    std::ofstream(dir_ / "ZOTK41.MAN", std::ios::binary) << manual;
    g_faults.manual_path = (dir_ / "ZOTK41.MAN").string();
    std::string man = "MAN=" + dir_.string();
    // The run sees MAN and nothing else of the test's environment; the null pointer ends the list.
    const char* environment[] = {man.c_str(), nullptr};
    return run(environment, ops);
  }
  std::string index() const { return read_file(dir_ / "ZOTKMAN.IDX"); }
  void write_old_index() const {
    std::ofstream(dir_ / "ZOTKMAN.IDX", std::ios::binary) << kOldIndex;
    fs::permissions(dir_ / "ZOTKMAN.IDX", kOldMode);
  }
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.insert(entry.path().filename().string());
    return names;
  }
  // The index that the same manual gives without a fault.
  std::string good_index(const std::string& manual) {
    // The caller's faults are put aside and given back at the end, since this run needs a clean
    // set.
    Faults kept = g_faults;
    g_faults = Faults();
    // Starts without an index, and leaves the good one in the directory. A test that needs an old
    // index has to write it after this call.
    fs::remove(dir_ / "ZOTKMAN.IDX");
    EXPECT_EQ(run_on(manual, kFaultyOps), kExitSuccess);
    std::string good = index();
    g_faults = kept;
    return good;
  }

  fs::path dir_;
};

TEST_F(Run, ReadFailingMidManualKeepsTheOldIndexAndEndsIn255) {
  std::string manual = big_manual(1000);
  // The manual has to go on past the second block, or the failing read would never be reached.
  ASSERT_GT(manual.size(), 3 * kManualBlockSize);
  const size_t read = 2 * kManualBlockSize;
  g_faults.read_fails_after = read;
  write_old_index();
  EXPECT_EQ(run_on(manual, kFaultyOps), kExitIndexNotWritten);
  EXPECT_EQ(index(), kOldIndex);
  EXPECT_EQ(files(), (std::set<std::string>{"ZOTK41.MAN", "ZOTKMAN.IDX"}));
  std::string report_after_failure = g_faults.standard_error;

  // The second run gets a manual that really ends where the first one's reads failed. The reports
  // must be equal: a failed read is reported like the end of the manual, and only the status and
  // the untouched old index tell of it.
  g_faults = Faults();
  EXPECT_EQ(run_on(manual.substr(0, read), kFaultyOps), kExitSuccess);
  EXPECT_EQ(report_after_failure, g_faults.standard_error) << "what was found, reported alone";
  EXPECT_NE(index(), "");
}

TEST_F(Run, WriteFailingOnAFullBufferEndsIn255AfterTheReport) {
  g_faults.full_buffer_write_fails = true;
  EXPECT_EQ(run_on(big_manual(2000), kFaultyOps), kExitIndexNotWritten);
  // The report counts the entries found, all 4000 of them, although the index could not be
  // written.
  EXPECT_EQ(g_faults.standard_error, "4000" + kCountReportText);
}

TEST_F(Run, CloseFailingEndsIn255) {
  g_faults.close_fails = true;
  EXPECT_EQ(run_on(big_manual(3), kFaultyOps), kExitIndexNotWritten);
  EXPECT_EQ(g_faults.standard_error, "6" + kCountReportText);
}

// The control for the tests around it: the same replaced calls with no fault set give success, so
// the failures elsewhere come from the faults.
TEST_F(Run, WithoutFaultsTheSameRunSucceeds) {
  EXPECT_EQ(run_on(big_manual(2000), kFaultyOps), kExitSuccess);
  EXPECT_EQ(g_faults.standard_error, "4000" + kCountReportText);
  std::string written = index();
  // Each entry takes one line.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 4000);
}

ino_t inode_of(const fs::path& path) {
  struct stat st;
  // lstat does not follow a symbolic link, so a link put in the index's place would show an inode
  // of its own. 0 means that there is no such file.
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// An old index is there, with a mode of its own; each case makes some calls fail.
TEST_F(Run, EachFailingCallLeavesTheOldIndexOrTheWholeNewOne) {
  enum Index {
    kOld,         // the old index, as it was
    kReplaced,    // the whole new index, in a new file
    kNewInPlace,  // the whole new index, written over the old file
  };
  const struct {
    const char* what;
    Faults faults;
    int status;
    const char* count;  // in the count report; nullptr for message 3 instead
    Index index;
    const std::string* error = nullptr;  // all of standard error instead, where given
  } cases[] = {
      {"no fault", {}, kExitSuccess, "4000", kReplaced},
      // Out of descriptors, the manual is not said to be missing: nothing is, and nothing
      // else says what happened.
      {"the manual's open, out of descriptors",
       {.open_error = EMFILE},
       kExitIndexNotWritten,
       nullptr,
       kOld,
       &kNothing},
      {"the manual's open, the manual missing",
       {.open_error = ENOENT},
       kExitNoManual,
       nullptr,
       kOld,
       &kManualNotFound},
      {"a write", {.full_buffer_write_fails = true}, kExitIndexNotWritten, "4000", kOld},
      {"a later write", {.write_fails_at = 2}, kExitIndexNotWritten, "4000", kOld},
      // An unnamed new file is closed after its rename, which nothing may come before.
      {"the close", {.close_fails = true}, kExitIndexNotWritten, "4000", kReplaced},
      {"the close of a named new file",
       {.close_fails = true, .create_unnamed_error = EOPNOTSUPP},
       kExitIndexNotWritten,
       "4000",
       kOld},
      {"the rename", {.rename_fails = true}, kExitIndexNotWritten, "4000", kOld},
      // A file mounted over the index's name from the same device.
      {"the rename, the index busy, so in place",
       {.rename_error = EBUSY},
       kExitSuccess,
       "4000",
       kNewInPlace},
      {"the rename, the index busy, and the cut in place",
       {.truncate_fails = true, .rename_error = EBUSY},
       kExitIndexNotWritten,
       "4000",
       kNewInPlace},
      {"the rename, the index busy, named new files",
       {.rename_error = EBUSY, .create_unnamed_error = EOPNOTSUPP},
       kExitSuccess,
       "4000",
       kNewInPlace},
      {"the read in mid-manual",
       {.read_fails_after = kManualBlockSize},
       kExitIndexNotWritten,
       "144",
       kOld},
      {"the status of the open files", {.status_fails = true}, kExitNoIndex, nullptr, kOld},
      {"the creation, refused by the directory, so in place",
       {.create_fails = true},
       kExitSuccess,
       "4000",
       kNewInPlace},
      {"the mode, so in place", {.change_mode_fails = true}, kExitSuccess, "4000", kNewInPlace},
      {"the index's status", {.path_status_fails = true}, kExitNoIndex, nullptr, kOld},
      {"the creation and the open in place",
       {.create_fails = true, .open_in_place_fails = true},
       kExitNoIndex,
       nullptr,
       kOld},
      {"in place, the cut to the new length",
       {.create_fails = true, .truncate_fails = true},
       kExitIndexNotWritten,
       "4000",
       kNewInPlace},
      {"no room for a new file", {.create_unnamed_error = ENOSPC}, kExitNoIndex, nullptr, kOld},
      {"no inode for a new file", {.create_unnamed_error = EDQUOT}, kExitNoIndex, nullptr, kOld},
      {"too many open files", {.create_unnamed_error = EMFILE}, kExitNoIndex, nullptr, kOld},
      {"a path too long", {.create_unnamed_error = ENAMETOOLONG}, kExitNoIndex, nullptr, kOld},
      {"no unnamed files, so a named one",
       {.create_unnamed_error = EOPNOTSUPP},
       kExitSuccess,
       "4000",
       kReplaced},
      {"no unnamed files, and names taken by other files",
       {.create_unnamed_error = EOPNOTSUPP, .names_taken = 3},
       kExitSuccess,
       "4000",
       kReplaced},
      {"no unnamed files, and no room for a named one",
       {.create_unnamed_error = EOPNOTSUPP, .create_error = ENOSPC},
       kExitNoIndex,
       nullptr,
       kOld},
      {"no unnamed files, and the directory refuses a named one, so in place",
       {.create_unnamed_error = EOPNOTSUPP, .create_error = EACCES},
       kExitSuccess,
       "4000",
       kNewInPlace},
      {"the sync before the rename", {.sync_fails = true}, kExitIndexNotWritten, "4000", kOld},
      {"the name of the new file", {.link_fails = true}, kExitIndexNotWritten, "4000", kOld},
      {"the directory's sync after the rename",
       {.sync_directory_fails = true},
       kExitIndexNotWritten,
       "4000",
       kReplaced},
      {"the attributes, so in place",
       {.copy_attributes_fails = true},
       kExitSuccess,
       "4000",
       kNewInPlace},
      {"another owner that cannot be kept, so in place",
       {.change_owner_fails = true, .old_owner_differs = true},
       kExitSuccess,
       "4000",
       kNewInPlace},
      {"another group alone that cannot be kept, so in place",
       {.change_owner_fails = true, .old_group_differs = true},
       kExitSuccess,
       "4000",
       kNewInPlace},
      {"an index mounted over its name, so in place",
       {.directory_on_other_device = true},
       kExitSuccess,
       "4000",
       kNewInPlace},
      {"in place, the read in mid-manual",
       {.read_fails_after = kManualBlockSize, .create_fails = true},
       kExitIndexNotWritten,
       "144",
       kOld},
      {"in place, the sync",
       {.create_fails = true, .sync_fails = true},
       kExitIndexNotWritten,
       "4000",
       kNewInPlace},
      {"interrupted reads", {.interrupt_reads = true}, kExitSuccess, "4000", kReplaced},
      {"the manual written to while read",
       {.manual_changes_after = kManualBlockSize},
       kExitIndexNotWritten,
       "4000",
       kOld},
      {"in place, the manual written to while read",
       {.create_fails = true, .manual_changes_after = kManualBlockSize},
       kExitIndexNotWritten,
       "4000",
       kOld},
      {"the manual written over while read, its size kept",
       {.manual_rewritten_after = kManualBlockSize},
       kExitIndexNotWritten,
       "4000",
       kOld},
      // Another run may already have written the new manual's index.
      {"the manual saved anew under its name while read",
       {.manual_replaced_after = kManualBlockSize},
       kExitIndexNotWritten,
       "4000",
       kOld},
      {"in place, the manual saved anew under its name while read",
       {.create_fails = true, .manual_replaced_after = kManualBlockSize},
       kExitIndexNotWritten,
       "4000",
       kOld},
      // No room, no descriptor or a failing disk while the new file is given what the old
      // index carries is no reason to write over the old index.
      {"the attributes, no room", {.copy_attributes_error = ENOSPC}, kExitNoIndex, nullptr, kOld},
      {"the attributes, over quota",
       {.copy_attributes_error = EDQUOT},
       kExitNoIndex,
       nullptr,
       kOld},
      {"the attributes, a failing disk",
       {.copy_attributes_error = EIO},
       kExitNoIndex,
       nullptr,
       kOld},
      {"the attributes, no memory", {.copy_attributes_error = ENOMEM}, kExitNoIndex, nullptr, kOld},
      {"the attributes, refused, so in place",
       {.copy_attributes_error = EPERM},
       kExitSuccess,
       "4000",
       kNewInPlace},
      {"another owner, a failing disk",
       {.change_owner_error = EIO, .old_owner_differs = true},
       kExitNoIndex,
       nullptr,
       kOld},
      {"the mode, no room", {.change_mode_error = ENOSPC}, kExitNoIndex, nullptr, kOld},
      {"the mode, too many open files", {.change_mode_error = EMFILE}, kExitNoIndex, nullptr, kOld},
      {"the directory refuses a new file with EPERM, so in place",
       {.create_unnamed_error = EPERM},
       kExitSuccess,
       "4000",
       kNewInPlace},
      {"no unnamed files, and the directory refuses a named one with EPERM, so in place",
       {.create_unnamed_error = EOPNOTSUPP, .create_error = EPERM},
       kExitSuccess,
       "4000",
       kNewInPlace},
      // Neither locked nor synced: the new index is in place, and the status says that it may
      // not last.
      {"a directory that may be written but not read",
       {.open_directory_error = EACCES},
       kExitIndexNotWritten,
       "4000",
       kReplaced},
      {"a directory that may be written but not read, in place",
       {.create_fails = true, .open_directory_error = EACCES},
       kExitSuccess,
       "4000",
       kNewInPlace},
      {"the directory's open, out of descriptors",
       {.open_directory_error = EMFILE},
       kExitNoIndex,
       nullptr,
       kOld},
  };
  const std::string manual = big_manual(2000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string good = good_index(manual);
    fs::remove(dir_ / "ZOTKMAN.IDX");
    write_old_index();
    ino_t old_inode = inode_of(dir_ / "ZOTKMAN.IDX");
    g_faults = c.faults;
    EXPECT_EQ(run_on(manual, kFaultyOps), c.status);
    EXPECT_EQ(g_faults.standard_error, c.error   ? *c.error
                                       : c.count ? c.count + kCountReportText
                                                 : kIndexNotCreated);
    EXPECT_EQ(index(), c.index == kOld ? kOldIndex : good);
    EXPECT_EQ(inode_of(dir_ / "ZOTKMAN.IDX") == old_inode, c.index != kReplaced)
        << "replaced, or written where it was";
    EXPECT_EQ(fs::status(dir_ / "ZOTKMAN.IDX").permissions(), kOldMode);
    EXPECT_EQ(files(), (std::set<std::string>{"ZOTK41.MAN", "ZOTKMAN.IDX"}))
        << "no temporary file is left";
  }
}

// In place, the old index is written over from its start and cut where the new one ends.
TEST_F(Run, InPlaceALongerOldIndexIsCutToTheNewLength) {
  const std::string manual = big_manual(2000);
  std::string good = good_index(manual);
  // Three times as long as the new index, so without the cut a tail of 'o' would remain after it.
  std::ofstream(dir_ / "ZOTKMAN.IDX", std::ios::binary) << std::string(3 * good.size(), 'o');
  g_faults.create_fails = true;
  EXPECT_EQ(run_on(manual, kFaultyOps), kExitSuccess);
  EXPECT_EQ(index(), good);
}

TEST_F(Run, InPlaceTheFirstFailedWriteEndsTheWriting) {
  const std::string manual = big_manual(2000);
  std::string good = good_index(manual);
  ASSERT_GT(good.size(), 3 * kIndexBufferSize);
  // Longer than what is written of the new one, so that none of its bytes may stay after it.
  std::ofstream(dir_ / "ZOTKMAN.IDX", std::ios::binary) << std::string(2 * good.size(), 'o');
  g_faults.create_fails = true;
  g_faults.write_fails_at = 1;
  EXPECT_EQ(run_on(manual, kFaultyOps), kExitIndexNotWritten);
  EXPECT_EQ(index(), good.substr(0, kIndexBufferSize)) << "the first buffer and nothing after";
}

// An index that no rename can replace gets the complete new one copied over it: a write that
// fails there leaves a beginning of the new index, and no byte of the old after it.
TEST_F(Run, ABusyIndexCopiedOverKeepsNoOldByteAfterAFailedWrite) {
  const std::string manual = big_manual(2000);
  std::string good = good_index(manual);
  ASSERT_GT(good.size(), 3 * kIndexBufferSize);
  std::ofstream(dir_ / "ZOTKMAN.IDX", std::ios::binary) << std::string(2 * good.size(), 'o');
  const size_t stream_writes = (good.size() + kIndexBufferSize - 1) / kIndexBufferSize;
  g_faults.rename_error = EBUSY;
  g_faults.write_fails_at = stream_writes + 1;  // the copy's second
  EXPECT_EQ(run_on(manual, kFaultyOps), kExitIndexNotWritten);
  EXPECT_EQ(index(), good.substr(0, kIndexBufferSize));
  EXPECT_EQ(files(), (std::set<std::string>{"ZOTK41.MAN", "ZOTKMAN.IDX"}));
}

TEST_F(Run, ATemporaryNameAlreadyTakenIsPassedOver) {
  // Has the form of the run's own temporary names. The run happens in this process, so getpid()
  // gives the number that they carry.
  const std::string leftover = ".ZOTKMAN.IDX." + std::to_string(getpid()) + "-0";
  std::ofstream(dir_ / leftover, std::ios::binary) << "left by a killed run";
  write_old_index();
  EXPECT_EQ(run_on(big_manual(3), kFaultyOps), kExitSuccess);
  EXPECT_NE(index(), kOldIndex);
  // The leftover is neither written over nor removed, as it may belong to another run.
  EXPECT_EQ(read_file(dir_ / leftover), "left by a killed run");
  EXPECT_EQ(files(), (std::set<std::string>{"ZOTK41.MAN", "ZOTKMAN.IDX", leftover}));
}

TEST_F(Run, ANewIndexGetsTheModeOfANewFile) {
  const std::string manual = big_manual(3);
  // The mask can be read only by setting another, so it is set to 0 and put back at once.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(run_on(manual, kFaultyOps), kExitSuccess);
  struct stat st;
  ASSERT_EQ(stat((dir_ / "ZOTKMAN.IDX").c_str(), &st), 0);
  // With a mask of 022 this is 0644.
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
}

// Where the system has no unnamed files, the new index has a name while it is written: the
// file is made readable by its owner alone, and every signal that ends the run removes it.
TEST_F(Run, ANamedNewFileIsPrivateUntilItIsComplete) {
  write_old_index();
  g_faults.create_unnamed_error = EOPNOTSUPP;
  EXPECT_EQ(run_on(big_manual(3), kFaultyOps), kExitSuccess);
  // 0600 at its creation, although the finished index ends with the old one's mode.
  EXPECT_EQ(g_faults.created_mode, 0600u);
  EXPECT_EQ(fs::status(dir_ / "ZOTKMAN.IDX").permissions(), kOldMode);
}

// The run in a child process waits at the directory's lock, its named new file made, while
// the test sends it a signal.
int g_ready = -1;
int g_go = -1;
int lock_and_wait(int, int) {
  char byte = 0;
  if (write(g_ready, &byte, 1) != 1) _exit(1);
  while (read(g_go, &byte, 1) < 0 && errno == EINTR) {
  }
  return kNoFile;
}

TEST_F(Run, EverySignalThatEndsTheRunRemovesANamedNewFile) {
  FileOps ops = kFaultyOps;
  ops.lock = lock_and_wait;
  const int signals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,  SIGBUS,
                         SIGFPE,    SIGUSR1, SIGSEGV, SIGUSR2, SIGALRM, SIGTERM,  SIGXCPU,
                         SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,  SIGRTMIN, SIGRTMAX};
  for (int signal_number : signals) {
    SCOPED_TRACE(strsignal(signal_number));
    write_old_index();
    std::ofstream(dir_ / "ZOTK41.MAN", std::ios::binary) << big_manual(3);
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      g_ready = ready[1];
      g_go = go[0];
      struct rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      for (int s : signals) signal(s, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      prepare_process();
      g_faults = Faults();
      g_faults.create_unnamed_error = EOPNOTSUPP;
      std::string man = "MAN=" + dir_.string();
      const char* environment[] = {man.c_str(), nullptr};
      _exit(run(environment, ops));
    }
    close(ready[1]);
    close(go[0]);
    char byte;
    EXPECT_EQ(read(ready[0], &byte, 1), 1) << "the child made its new file";
    EXPECT_EQ(files().size(), 3u) << "a named new file beside the index";
    kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(ready[0]);
    close(go[1]);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, signal_number);
    EXPECT_EQ(index(), kOldIndex);
    EXPECT_EQ(files(), (std::set<std::string>{"ZOTK41.MAN", "ZOTKMAN.IDX"}));
  }
}

// The run in a child process, with the faults given; its wait status.
int run_in_child(const fs::path& dir, const Faults& faults) {
  pid_t child = fork();
  if (child == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    prepare_process();
    g_faults = faults;
    std::string man = "MAN=" + dir.string();
    const char* environment[] = {man.c_str(), nullptr};
    _exit(run(environment, kFaultyOps));
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return status;
}

// Nothing comes between the unnamed file's link and its rename, and from there a signal that
// would end the run waits until it has synced the directory and said how it went.
TEST_F(Run, ARunThatRenamedTheNewIndexFinishesWhateverSignalComes) {
  std::ofstream(dir_ / "ZOTK41.MAN", std::ios::binary) << big_manual(3);
  std::string good = good_index(big_manual(3));
  EXPECT_EQ(g_faults.calls_before_rename, -1) << "the good run is a clean slate";
  write_old_index();
  EXPECT_EQ(run_on(big_manual(3), kFaultyOps), kExitSuccess);
  EXPECT_EQ(g_faults.calls_before_rename, 0) << "nothing between the link and the rename";
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    write_old_index();
    int status = run_in_child(dir_, {.rename_raises = signal_number});
    EXPECT_TRUE(WIFEXITED(status)) << "not ended by the signal";
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, kExitSuccess);
    EXPECT_EQ(index(), good);
    EXPECT_EQ(files(), (std::set<std::string>{"ZOTK41.MAN", "ZOTKMAN.IDX"}));
  }
}

// A run killed between the link and the rename leaves the new file under its temporary name;
// the next run that holds the lock removes it.
TEST_F(Run, TheNextRunRemovesWhatAKilledRunLeft) {
  std::ofstream(dir_ / "ZOTK41.MAN", std::ios::binary) << big_manual(3);
  write_old_index();
  int status = run_in_child(dir_, {.rename_raises = SIGKILL, .raise_before_rename = true});
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(files().size(), 3u) << "the killed run's file under its temporary name";
  EXPECT_EQ(index(), kOldIndex);
  EXPECT_EQ(run_on(big_manual(3), kFaultyOps), kExitSuccess);
  EXPECT_EQ(files(), (std::set<std::string>{"ZOTK41.MAN", "ZOTKMAN.IDX"}));
}

// A link whose target is missing is written in place: the target is made only once the
// manual was read whole, and removed when the run fails after it made it.
TEST_F(Run, AFileMadeInPlaceIsMadeLateAndRemovedOnFailure) {
  const struct {
    const char* what;
    Faults faults;
    int status;
    bool target;  // left, with the whole new index
  } cases[] = {
      {"no fault", {}, kExitSuccess, true},
      {"the read in mid-manual",
       {.read_fails_after = kManualBlockSize},
       kExitIndexNotWritten,
       false},
      {"a write", {.write_fails_at = 1}, kExitIndexNotWritten, false},
      {"the sync", {.sync_fails = true}, kExitIndexNotWritten, false},
  };
  const std::string manual = big_manual(2000);
  std::string good = good_index(manual);
  fs::remove(dir_ / "ZOTKMAN.IDX");
  fs::create_symlink("elsewhere.idx", dir_ / "ZOTKMAN.IDX");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ / "elsewhere.idx");
    g_faults = c.faults;
    EXPECT_EQ(run_on(manual, kFaultyOps), c.status);
    EXPECT_EQ(fs::exists(dir_ / "elsewhere.idx"), c.target);
    EXPECT_EQ(c.target ? read_file(dir_ / "elsewhere.idx") : good, good);
    EXPECT_TRUE(fs::is_symlink(dir_ / "ZOTKMAN.IDX"));
  }
}

// MAN names the manual's directory through a symbolic link that is switched to another
// directory while the manual is read; the other directory holds the same manual under a second
// link, so that only the directory tells. The run ends in 255 and changes neither index.
fs::path g_switched_link;
long read_and_switch(int fd, void* buffer, size_t size) {
  if (!g_switched_link.empty()) {
    fs::path next = g_switched_link;
    next += ".new";
    fs::create_symlink("b", next);
    fs::rename(next, g_switched_link);
    g_switched_link.clear();
  }
  return kSystemFileOps.read(fd, buffer, size);
}

TEST_F(Run, ADirectorySwitchedUnderItsNameMeanwhileEndsIn255) {
  fs::create_directory(dir_ / "a");
  fs::create_directory(dir_ / "b");
  std::ofstream(dir_ / "a" / "ZOTK41.MAN", std::ios::binary) << big_manual(3);
  fs::create_hard_link(dir_ / "a" / "ZOTK41.MAN", dir_ / "b" / "ZOTK41.MAN");
  std::ofstream(dir_ / "a" / "ZOTKMAN.IDX", std::ios::binary) << kOldIndex;
  std::ofstream(dir_ / "b" / "ZOTKMAN.IDX", std::ios::binary) << "b's own index\r\n";
  fs::create_symlink("a", dir_ / "current");
  for (bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "replaced");
    fs::remove(dir_ / "current");
    fs::create_symlink("a", dir_ / "current");
    g_switched_link = dir_ / "current";
    FileOps ops = kFaultyOps;
    ops.read = read_and_switch;
    g_faults = Faults();
    g_faults.create_fails = in_place;
    std::string man = "MAN=" + (dir_ / "current").string();
    const char* environment[] = {man.c_str(), nullptr};
    EXPECT_EQ(run(environment, ops), kExitIndexNotWritten);
    EXPECT_EQ(read_file(dir_ / "a" / "ZOTKMAN.IDX"), kOldIndex);
    EXPECT_EQ(read_file(dir_ / "b" / "ZOTKMAN.IDX"), "b's own index\r\n");
    EXPECT_EQ(fs::read_symlink(dir_ / "current"), "b") << "the switch happened";
    for (const char* sub : {"a", "b"}) {
      size_t entries = 0;
      for (const auto& entry : fs::directory_iterator(dir_ / sub)) entries += !entry.is_directory();
      EXPECT_EQ(entries, 2u) << sub << ": no file of the run left";
    }
  }
}

// The same link switched once the lock was taken and the directory found unchanged, just
// before the new index is named or renamed over the old: every step after the directory was
// opened is made in it, so the index lands there, and the other directory is left as it was.
enum class SwitchAt { kLink, kRename };
SwitchAt g_switch_at = SwitchAt::kLink;
void switch_now(SwitchAt at) {
  if (g_switch_at == at) read_and_switch(kNoFile, nullptr, 0);
}
int link_and_switch(int fd, int directory, const char* path) {
  switch_now(SwitchAt::kLink);
  return faulty_link_unnamed(fd, directory, path);
}
int rename_and_switch(int directory, const char* from, const char* to) {
  switch_now(SwitchAt::kRename);
  return faulty_rename(directory, from, to);
}

TEST_F(Run, ADirectorySwitchedAfterTheLockKeepsTheIndexInTheOneOpened) {
  fs::create_directory(dir_ / "a");
  fs::create_directory(dir_ / "b");
  std::ofstream(dir_ / "a" / "ZOTK41.MAN", std::ios::binary) << big_manual(3);
  fs::create_hard_link(dir_ / "a" / "ZOTK41.MAN", dir_ / "b" / "ZOTK41.MAN");
  std::string plain_man = "MAN=" + (dir_ / "a").string();
  const char* plain_environment[] = {plain_man.c_str(), nullptr};
  g_faults = Faults();
  ASSERT_EQ(run(plain_environment, kFaultyOps), kExitSuccess);
  const std::string expected = read_file(dir_ / "a" / "ZOTKMAN.IDX");
  ASSERT_NE(expected, kOldIndex);
  std::ofstream(dir_ / "b" / "ZOTKMAN.IDX", std::ios::binary) << "b's own index\r\n";
  struct Case {
    const char* what;
    bool unnamed;
    SwitchAt at;
  };
  for (const Case& c : {Case{"unnamed, before its link", true, SwitchAt::kLink},
                        Case{"unnamed, before the rename", true, SwitchAt::kRename},
                        Case{"named, before the rename", false, SwitchAt::kRename}}) {
    SCOPED_TRACE(c.what);
    std::ofstream(dir_ / "a" / "ZOTKMAN.IDX", std::ios::binary) << kOldIndex;
    fs::remove(dir_ / "current");
    fs::create_symlink("a", dir_ / "current");
    g_switched_link = dir_ / "current";
    g_switch_at = c.at;
    FileOps ops = kFaultyOps;
    ops.link_unnamed = link_and_switch;
    ops.rename = rename_and_switch;
    g_faults = Faults();
    if (!c.unnamed) g_faults.create_unnamed_error = EOPNOTSUPP;
    std::string man = "MAN=" + (dir_ / "current").string();
    const char* environment[] = {man.c_str(), nullptr};
    EXPECT_EQ(run(environment, ops), kExitSuccess);
    EXPECT_EQ(fs::read_symlink(dir_ / "current"), "b") << "the switch happened";
    EXPECT_EQ(read_file(dir_ / "a" / "ZOTKMAN.IDX"), expected);
    EXPECT_EQ(read_file(dir_ / "b" / "ZOTKMAN.IDX"), "b's own index\r\n");
    for (const char* sub : {"a", "b"}) {
      size_t entries = 0;
      for (const auto& entry : fs::directory_iterator(dir_ / sub)) entries += !entry.is_directory();
      EXPECT_EQ(entries, 2u) << sub << ": no file of the run left";
    }
  }
}

// An interrupted read of the manual is made again, wherever the stream reads.
TEST_F(Run, AnInterruptedReadIsMadeAgain) {
  const std::string manual = big_manual(300);
  for (const StreamSetup& setup :
       {StreamSetup{"whole blocks"}, StreamSetup{"reads of 7 bytes", 7}, kBytewise}) {
    SCOPED_TRACE(setup.what);
    ScanResult plain = scan_bytes(manual, setup);
    ManualStream stream;
    attach_fake_manual(stream, manual, setup);
    fake_file().interrupt_reads = true;
    EntryTable table;
    scan_manual(stream, table, nullptr, setup.path);
    EXPECT_FALSE(stream.read_failed);
    EXPECT_GT(fake_file().read_calls, 1u);
    ASSERT_EQ(table.count, plain.table.count);
    EXPECT_EQ(table.count, 600);
  }
}

// MKZOTIDX_THREADS=1 is one thread: every read of a manual long enough for slices is made by
// the thread that scans it, the only one the process has.
std::atomic<size_t> g_most_threads_seen = 0;

size_t threads_of_process() {
  size_t threads = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/task"))
    threads += !entry.is_symlink();
  return threads;
}

long read_counting_threads(int fd, void* buffer, size_t size) {
  const size_t now = threads_of_process();
  for (size_t most = g_most_threads_seen.load(); now > most;)
    if (g_most_threads_seen.compare_exchange_weak(most, now)) break;
  return kSystemFileOps.read(fd, buffer, size);
}

TEST(RunThreads, OneThreadAskedForIsOneThread) {
  if (!fs::exists("/proc/self/task")) GTEST_SKIP() << "no /proc/self/task to count threads by";
  if (threads_of_process() != 1) GTEST_SKIP() << "the test process has threads of its own";
  const ScratchDirectory scratch("threads");
  ASSERT_FALSE(scratch.path().empty());
  const fs::path& dir = scratch.path();
  std::string manual = "ZOT page\r\n" + kMarkerText + "\r\n\r\n    one - s\r\n";
  while (manual.size() < 3 * kMinSliceBytes + 5 * kManualBlockSize * 64)
    manual += "  body line\r\n";
  std::ofstream(dir / "ZOTK41.MAN", std::ios::binary) << manual;
  FileOps ops = kSystemFileOps;
  ops.read = read_counting_threads;
  const std::string man = "MAN=" + dir.string();
  const char* environment[] = {man.c_str(), "MKZOTIDX_THREADS=1", nullptr};
  g_most_threads_seen.store(0);
  EXPECT_EQ(run(environment, ops), kExitSuccess);
  EXPECT_EQ(g_most_threads_seen.load(), 1u);
}

}  // namespace
