// The run around the index, tried as users and their scripts set it up: closed standard
// descriptors, an index that is the manual under another name, limits, signals, concurrent
// runs and indexes that must be written in place. Whatever fails, the old index stays whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"

namespace fs = std::filesystem;

namespace {

// No manual in these tests produces this line, so finding it after a run proves that the index was
// not replaced.
const std::string kOldIndex = "00001 00002 old index\r\n";
// Temporary files are recognised by this beginning alone, so the rest of the name may differ from
// run to run.
const std::string kTemporaryPrefix = ".ZOTKMAN.IDX.";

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
    // Breaks the line after every tenth name except the last of all, which already ended its line
    // with the summary: with 20 names there is a break after w9 but none after w19.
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
  // GCC announces its sanitizers by these macros, Clang through __has_feature. That test is nested
  // because a compiler without __has_feature could not parse it in the same condition.
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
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
    // Moves the present index aside, so that the run creates its own from nothing, and puts it
    // back afterwards. The manual stays as it is.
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
  // All eight subsets of the three descriptors. A newly opened file takes the lowest free number,
  // so with 1 or 2 closed the index itself could become standard output or standard error and
  // receive the messages.
  const std::vector<std::vector<int>> combinations = {{},     {0},    {1},    {2},
                                                      {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}};
  write_file(manual(), simple_manual());
  for (const std::vector<int>& closed : combinations) {
    std::string what;
    for (int fd : closed) what += std::to_string(fd) + " ";
    SCOPED_TRACE("closed: " + what);
    // Written afresh for each round, so that a run that did nothing cannot pass on the index of
    // the round before.
    write_file(index(), kOldIndex);
    Outcome outcome = run({.closed = closed});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(read_file(index()), kSimpleIndex) << "no byte of a message in the index";
    EXPECT_EQ(read_file(manual()), simple_manual());
    // With descriptor 2 closed the count has nowhere to go; that is no failure, and the status
    // stays 0.
    bool error_open = std::find(closed.begin(), closed.end(), 2) == closed.end();
    EXPECT_EQ(outcome.standard_error, error_open ? count_report(2) : "");
    EXPECT_EQ(outcome.standard_output, "");
    EXPECT_FALSE(temporary_left());
  }
}

TEST_F(IndexReplace, ABrokenPipeOnStandardErrorLosesOnlyTheMessage) {
  write_file(manual(), simple_manual());
  write_file(index(), kOldIndex);
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. The
  // signal and status below show that the run outlives it and still replaces the index.
  Outcome outcome = run({.broken_error_pipe = true});
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(read_file(index()), kSimpleIndex);
  EXPECT_FALSE(temporary_left());
}

// If both names lead to one file, opening the index for writing would empty the manual. Comparing
// paths cannot reveal that, as the names differ in all three cases; the run must refuse with
// status 2.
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
         // The content moves to the index's name first, which frees the manual's name for the
         // link.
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
    // Removing a link leaves its target, so both names have to go before the next case can set up
    // its own pair.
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
    // A link has no useful mode of its own, so the decision has to rest on the file it leads to.
    fs::create_symlink(target.filename(), index());
    Outcome through_link = run();
    EXPECT_EQ(through_link.status, 2) << "a link to a read-only file";
    EXPECT_EQ(through_link.standard_error, kIndexNotCreated);
    EXPECT_EQ(read_file(target), kOldIndex);
    fs::remove(index());
    // Write access comes back once the link is gone; the target itself stays in the directory.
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
  // An index line takes 25 bytes plus its name, so 2000 of them come to 58,890 bytes, well past
  // this limit. The write therefore fails in mid-index, after part of the data has been accepted.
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
  // The core limit of 0 keeps a run that does abort from leaving a core file behind.
  Outcome outcome = run({.limits = {{RLIMIT_AS, kAddressSpace}, {RLIMIT_CORE, 0}}});
  EXPECT_EQ(outcome.signal, 0) << "no abort";
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.standard_error, "") << "no count report, no text of the library";
  EXPECT_EQ(read_file(index()), kOldIndex);
  EXPECT_FALSE(temporary_left());
}

TEST_F(IndexReplace, ASignalInMidRunLeavesTheOldIndexAndNoTemporaryFile) {
  SKIP_UNDER_LAUNCHER("POSIX signals");
  // Sparse: sixteen gibibytes of NUL bytes that take seconds to read and no disk.
  write_file(manual(), "");
  fs::resize_file(manual(), 16ull << 30);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    write_file(index(), kOldIndex);
    Started started = start_program({man()});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A signal sent before the temporary file exists would prove nothing about its removal, so the
    // test waits for the file. The deadline keeps a run that never creates one from hanging the
    // test.
    while (!temporary_left() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(temporary_left()) << "the run had begun writing";
    kill(started.pid, signal_number);
    Outcome outcome = finish_program(started);
    // The run has to clean up and yet be seen by its parent as killed by this signal, not as
    // having exited with a status.
    EXPECT_EQ(outcome.signal, signal_number) << "the run ends as the signal would end it";
    EXPECT_EQ(outcome.standard_error, "");
    EXPECT_EQ(read_file(index()), kOldIndex);
    EXPECT_FALSE(temporary_left());
  }
}

TEST_F(IndexReplace, ConcurrentRunsEachLeaveAWholeIndex) {
  write_file(manual(), manual_of(3000));
  // Taken before any index exists, as the reference for what one undisturbed run writes.
  const std::string single = plain_index();
  // 3000 lines come to 88,890 bytes, so each run needs several writes and runs sharing a file
  // would have the chance to mix their output.
  ASSERT_GT(single.size(), 64u * 1024) << "more than one buffer each";
  write_file(index(), kOldIndex);
  constexpr int kRuns = 8;
  std::vector<Started> runs;
  // All runs are started before the first is waited for, so that they overlap.
  for (int i = 0; i < kRuns; ++i) runs.push_back(start_program({man()}));
  for (Started& started : runs) {
    Outcome outcome = finish_program(started);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.standard_error, count_report(3000));
  }
  // Each run replaces the index as a whole, so whichever comes last leaves the same bytes as a
  // single run.
  EXPECT_EQ(read_file(index()), single);
  EXPECT_FALSE(temporary_left());
}

TEST_F(IndexReplace, TheReplacedIndexKeepsItsModeAndOwner) {
  SKIP_UNDER_LAUNCHER("POSIX permission bits and owners");
  write_file(manual(), simple_manual());
  write_file(index(), kOldIndex);
  // Mode 0640 is one that a usual umask would not give to a new file, so finding it again means
  // that it was carried over.
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(index(), mode);
  struct stat before;
  ASSERT_EQ(stat(index().c_str(), &before), 0);
  // Only root can give a file away; then the owner must come back too.
  constexpr uid_t kOtherOwner = 4321;
  constexpr gid_t kOtherGroup = 8765;
  if (geteuid() == 0) {
    ASSERT_EQ(chown(index().c_str(), kOtherOwner, kOtherGroup), 0);
    // Read again, since the first reading still holds the old owner and group.
    ASSERT_EQ(stat(index().c_str(), &before), 0);
  }
  Outcome outcome = run();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(read_file(index()), kSimpleIndex);
  struct stat after;
  ASSERT_EQ(stat(index().c_str(), &after), 0);
  // The old file still exists while its replacement is written, so the two cannot share an inode
  // number; equal numbers would mean a rewrite in place.
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not rewritten";
  EXPECT_EQ(fs::status(index()).permissions(), mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
}

TEST_F(IndexReplace, ANewIndexGetsTheModeOfANewFile) {
  SKIP_UNDER_LAUNCHER("POSIX permission bits");
  write_file(manual(), simple_manual());
  // The mask can be read only by setting it, so it is set to 0 and put back at once. The run
  // inherits it: with 022 the index must get 0644.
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

  // Writing in place must also cut the file to its new length, or most of these 100000 bytes would
  // remain after the index.
  write_file(target, std::string(100000, 'o'));
  Outcome through = run();
  EXPECT_EQ(through.status, 0);
  EXPECT_TRUE(fs::is_symlink(index()));
  EXPECT_EQ(read_file(target), kSimpleIndex);
  fs::remove(index());
  fs::remove(target);

  write_file(index(), kOldIndex);
  // A rename would give the index's name a new file and leave the other name with the old content.
  fs::create_hard_link(index(), other_name);
  Outcome hard_link = run();
  EXPECT_EQ(hard_link.status, 0);
  EXPECT_EQ(fs::hard_link_count(index()), 2u) << "both names still name one file";
  EXPECT_EQ(read_file(other_name), kSimpleIndex);
  fs::remove(other_name);
  fs::remove(index());

  ASSERT_EQ(mkfifo(index().c_str(), 0666), 0);
  // Opening a FIFO for writing waits for a reader, so this end is opened first, and without
  // blocking, as there is no writer yet. The 57 bytes of the index fit in the pipe's buffer, so
  // the run can finish before anything is read.
  int reader = open(index().c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Outcome fifo = run();
  EXPECT_EQ(fifo.status, 0);
  std::string from_fifo(4096, '\0');
  ssize_t got = read(reader, from_fifo.data(), from_fifo.size());
  close(reader);
  // A failed read returns -1, which is taken as no bytes, so that the comparison fails instead of
  // the conversion giving a huge length.
  EXPECT_EQ(from_fifo.substr(0, got > 0 ? static_cast<size_t>(got) : 0), kSimpleIndex);
  EXPECT_TRUE(fs::is_fifo(index()));
  EXPECT_FALSE(temporary_left());
}

TEST_F(IndexReplace, ADirectoryThatRefusesNewFilesWithAWritableIndex) {
  SKIP_UNDER_LAUNCHER("POSIX permission bits");
  if (geteuid() == 0) GTEST_SKIP() << "root may create files in any directory";
  write_file(manual(), simple_manual());
  write_file(index(), kOldIndex);
  // Mode 0500 forbids creating and renaming files in the directory, while the index itself stays
  // writable; writing in place is the one way left.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  Outcome outcome = run();
  // Restored before the checks, so that the directory can be cleaned up whatever they find.
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(read_file(index()), kSimpleIndex);
}

TEST_F(IndexReplace, ADeviceIsWrittenInPlaceAndItsFailureEndsIn255) {
  SKIP_UNDER_LAUNCHER("Linux devices");
  write_file(manual(), simple_manual());
  // In place there is no old index to fall back on, so the failed write shows in the status alone,
  // after the count has been reported.
  fs::create_symlink("/dev/full", index());
  Outcome full = run();
  EXPECT_EQ(full.status, 255);
  EXPECT_EQ(full.standard_error, count_report(2));
  fs::remove(index());
  fs::create_symlink("/dev/null", index());
  Outcome null = run();
  EXPECT_EQ(null.status, 0);
  // A rename would have put a regular file where the link to the device was.
  EXPECT_TRUE(fs::is_symlink(index()));
  EXPECT_FALSE(temporary_left());
}

}  // namespace
