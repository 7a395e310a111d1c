#include "check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fake_file.h"
#include "os_console.h"
#include "test_support.h"

namespace {

const std::string& kMarker = kMarkerText;

class RunCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty path the file below would be created in the current directory, so the setup
    // stops here.
    ASSERT_FALSE(scratch_.path().empty());
    dir_ = scratch_.path();
    // The manual is opened by its path; its bytes come from the fake file.
    std::ofstream(dir_ / "ZOTK41.MAN", std::ios::binary) << "";
  }
  ScratchDirectory scratch_{"check"};
  std::filesystem::path dir_;
};

// Standard output that takes no byte, or whose close fails, loses the report: one line on
// standard error says so, and the status is the one of a check not made.
TEST_F(RunCheck, AReportNotDeliveredIsStatusTwo) {
  const std::string man = "MAN=" + dir_.string();
  const char* environment[] = {man.c_str(), nullptr};
  const std::string lost =
      "mkzotidx: --check: the report could not be written to standard output\n";
  const struct {
    const char* what;
    size_t fail_write_after;
    bool fail_close;
    int status;
    bool delivered;
  } cases[] = {
      {"delivered", kNever, false, 1, true},
      {"no byte written", 0, false, 2, false},
      {"cut short", 10, false, 2, false},
      {"the close fails", kNever, true, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFile& fake = reset_fake_file();
    fake.input = "ZOT\n" + kMarker + "\n\n    alpha\n";
    fake.fail_write_after = c.fail_write_after;
    fake.fail_close = c.fail_close;
    // The manual's own descriptors are real and closed for real; standard output is the fake.
    FileOps ops = kFakeFileOps;
    ops.open_for_reading = kSystemFileOps.open_for_reading;
    ops.close = [](int fd) { return fd == kStandardOutput ? kFakeFileOps.close(fd) : ::close(fd); };
    EXPECT_EQ(run_check(environment, ops), c.status);
    EXPECT_EQ(fake.standard_error,
              c.status == 2
                  ? lost
                  : "mkzotidx: --check: 2 warnings, 0 notes: no-hyphen 1, stale-index 1\n");
    if (c.delivered) {
      EXPECT_NE(fake.output.find("[no-hyphen]"), std::string::npos) << fake.output;
    }
  }
}

// The manual that cannot be opened, for want of descriptors as much as when it is missing,
// cannot be checked: message 2 says so, and the status is the one of a check not made.
TEST_F(RunCheck, AManualThatCannotBeOpenedIsStatusTwoAfterMessageTwo) {
  const std::string man = "MAN=" + dir_.string();
  const char* environment[] = {man.c_str(), nullptr};
  const std::string not_found =
      "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9"
      "\x82\xF1\r\n";
  // Static so that the lambda below can read it without a capture; the lambda must capture nothing
  // to serve as a plain function pointer.
  static int open_error;
  for (int error : {EMFILE, ENOENT}) {
    SCOPED_TRACE(strerror(error));
    FakeFile& fake = reset_fake_file();
    open_error = error;
    FileOps ops = kFakeFileOps;
    ops.open_for_reading = [](const char*) {
      errno = open_error;
      return kNoFile;
    };
    EXPECT_EQ(run_check(environment, ops), kExitCheckNotDone);
    EXPECT_EQ(fake.standard_error, not_found);
    EXPECT_EQ(fake.output, "");
  }
}

// A read that fails while the check first reads the manual leaves it unchecked, though the
// second reading would succeed: what was found before the failure is no report on the manual.
int g_manual_opens = 0;
constexpr size_t kFirstReadFailsAt = 30;

TEST_F(RunCheck, AReadFailingInTheFirstReadingIsStatusTwoAfterMessageTwo) {
  const std::string man = "MAN=" + dir_.string();
  const char* environment[] = {man.c_str(), nullptr};
  const std::string not_found =
      "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9"
      "\x82\xF1\r\n";
  FakeFile& fake = reset_fake_file();
  fake.input = "ZOT\n" + kMarker + "\n\n    alpha\n\n" + kMarker + "\n\n    beta\n";
  ASSERT_GT(fake.input.size(), kFirstReadFailsAt);
  g_manual_opens = 0;
  FileOps ops = kFakeFileOps;
  // Each reading of the manual starts at its first byte; only the first fails.
  ops.open_for_reading = [](const char* path) {
    ++g_manual_opens;
    FakeFile& f = fake_file();
    f.read_pos = 0;
    f.fail_read_at = g_manual_opens == 1 ? kFirstReadFailsAt : kNever;
    return kSystemFileOps.open_for_reading(path);
  };
  ops.close = [](int fd) { return fd == kStandardOutput ? kFakeFileOps.close(fd) : ::close(fd); };
  // A regular file, which the check reads twice.
  ops.regular_size = [](int) { return static_cast<long long>(fake_file().input.size()); };
  EXPECT_EQ(run_check(environment, ops), kExitCheckNotDone);
  EXPECT_EQ(fake.standard_error, not_found);
  EXPECT_EQ(fake.output, "");
}

}  // namespace
