// mkzotidx --check where the index or the manual is no regular file: nothing waits on a FIFO,
// and a manual that a second reading would not see again is read once.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"

namespace fs = std::filesystem;

namespace {

// Only a check that hangs takes this long; the watch then ends the wait, and the test fails on
// what the check printed.
constexpr auto kHangAfter = std::chrono::seconds(20);
constexpr auto kPoll = std::chrono::milliseconds(10);

// A manual of findings of most kinds, with a NUL in a names line and bytes after a 0x1A, which
// only a reading of the raw bytes tells.
std::string findings_manual() {
  std::string m = "ZOT_FIRST(3)" + kCrLf;
  m += kMarker + kCrLf + "    zot_open, zot_close - a summary longer than thirty-nine bytes" +
       kCrLf + kCrLf;
  m += kMarker + kCrLf + "    zot_nohyphen" + kCrLf + kCrLf;
  m += kMarker + kCrLf + std::string("    zot_nul - text\0tail", 23) + kCrLf + kCrLf;
  m += kMarker + kCrLf + "    zot_open - again" + kCrLf + kCrLf;
  return m + "last" + kCrLf + "\x1A" + "never read" + kCrLf;
}

// Opens the FIFO for writing once something reads it: false if nothing does in time.
int open_when_read(const fs::path& fifo) {
  const auto until = std::chrono::steady_clock::now() + kHangAfter;
  while (std::chrono::steady_clock::now() < until) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != ENXIO) return -1;
    std::this_thread::sleep_for(kPoll);
  }
  return -1;
}

// Runs the check while a thread gives the FIFO bytes to its first reader, if any, and, once
// kHangAfter has passed, an end to every reader that still waits.
Outcome check_with_fifo(const std::vector<std::string>& env, const fs::path& fifo,
                        const std::string* bytes,
                        const std::vector<std::string>& arguments = {"--check"}) {
  std::atomic<bool> done = false;
  std::thread feeder([&] {
    if (bytes != nullptr) {
      int fd = open_when_read(fifo);
      if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // A reader that has all it wants may go before the rest is written.
        for (size_t at = 0; at < bytes->size();) {
          ssize_t put = ::write(fd, bytes->data() + at, bytes->size() - at);
          if (put <= 0) break;
          at += static_cast<size_t>(put);
        }
        ::close(fd);
      }
    }
    const auto until = std::chrono::steady_clock::now() + kHangAfter;
    while (!done.load()) {
      if (std::chrono::steady_clock::now() > until) {
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      }
      std::this_thread::sleep_for(kPoll);
    }
  });
  Started started = start_program(env, arguments);
  Outcome outcome = finish_program(started);
  done.store(true);
  feeder.join();
  return outcome;
}

class CheckIrregularFiles : public TemporaryDirectory {
 protected:
  void SetUp() override {
    TemporaryDirectory::SetUp();
    // The feeder's writes to a FIFO whose reader has gone fail instead of ending the tests.
    previous_ = ::signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    ::signal(SIGPIPE, previous_);
    TemporaryDirectory::TearDown();
  }
  std::vector<std::string> env() const { return {"MAN=" + dir_.string()}; }

 private:
  void (*previous_)(int) = SIG_DFL;
};

TEST_F(CheckIrregularFiles, AnIndexThatIsNoRegularFileIsNeverOpened) {
  SKIP_UNDER_LAUNCHER("FIFOs and devices are POSIX files");
  const struct {
    const char* what;
    bool fifo;            // a FIFO stands under the index's name, or under the link's target
    const char* link_to;  // the index a symbolic link to this, or nullptr
  } cases[] = {
      {"a FIFO", true, nullptr},
      {"a link to a FIFO", true, "elsewhere"},
      {"a link to a device", false, "/dev/null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    write_file(manual(), findings_manual());
    const fs::path fifo = c.link_to != nullptr && c.fifo ? dir_ / c.link_to : index();
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    }
    if (c.link_to != nullptr) fs::create_symlink(c.fifo ? fifo : fs::path(c.link_to), index());
    Outcome outcome = check_with_fifo(env(), c.fifo ? fifo : index(), nullptr);
    const std::string finding = index().string() +
                                ": warning: the index is not a regular file: the check does not "
                                "open it [index-not-regular]\n";
    EXPECT_NE(outcome.standard_output.find(finding), std::string::npos) << outcome.standard_output;
    EXPECT_EQ(outcome.standard_output.find("[stale-index]"), std::string::npos);
    EXPECT_EQ(outcome.standard_error,
              "mkzotidx: --check: 4 warnings, 0 notes: no-hyphen 1, end-of-text 1, nul-in-names 1, "
              "index-not-regular 1\n");
    EXPECT_EQ(outcome.status, 1) << "no rebuild of the index makes it one the check can read";
    EXPECT_EQ(fs::status(fifo).type(), c.fifo ? fs::file_type::fifo : fs::file_type::character);
  }
}

// The report on a FIFO's bytes is the report on the same bytes in a regular file.
TEST_F(CheckIrregularFiles, AManualThatIsAFifoIsReadOnce) {
  SKIP_UNDER_LAUNCHER("FIFOs are POSIX files");
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"the sample", read_file(fs::path(MKZOTIDX_SAMPLE_DIR) / "ZOTK41.MAN")},
      {"findings and a 0x1A", findings_manual()},
      {"an empty manual", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    write_file(manual(), c.bytes);
    ASSERT_EQ(run_program(env()).status, 0);  // a current index
    const Outcome regular = run_program(env(), {"--check"});
    // The baseline's entries too, a NUL byte's among them, which take one more reading.
    const std::string baseline = (dir_ / "accepted").string();
    ASSERT_EQ(run_program(env(), {"--check", "--write-baseline=" + baseline}).status, 0);
    const std::string accepted = read_file(baseline);
    fs::remove(manual());
    ASSERT_EQ(::mkfifo(manual().c_str(), 0600), 0);
    Outcome outcome = check_with_fifo(env(), manual(), &c.bytes);
    EXPECT_EQ(outcome.standard_output, regular.standard_output);
    EXPECT_EQ(outcome.standard_error, regular.standard_error);
    EXPECT_EQ(outcome.status, regular.status);
    fs::remove(baseline);
    EXPECT_EQ(
        check_with_fifo(env(), manual(), &c.bytes, {"--check", "--write-baseline=" + baseline})
            .status,
        0);
    EXPECT_EQ(read_file(baseline), accepted);
  }
}

}  // namespace
