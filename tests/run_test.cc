// The whole run in process, with the system made to fail through the platform's FileOps.
#include "run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_file.h"
#include "index_stream.h"
#include "manual_stream.h"

namespace fs = std::filesystem;

namespace {

struct Faults {
  size_t read_fails_after = kNever;  // bytes of the manual read before every read fails
  bool full_buffer_write_fails = false;
  bool close_fails = false;
  size_t bytes_read = 0;
  std::string standard_error;
};

Faults g_faults;

long faulty_read(int fd, void* buffer, size_t size) {
  if (g_faults.bytes_read >= g_faults.read_fails_after) {
    errno = EIO;
    return -1;
  }
  if (g_faults.read_fails_after != kNever && size > g_faults.read_fails_after - g_faults.bytes_read)
    size = g_faults.read_fails_after - g_faults.bytes_read;
  long got = ::read(fd, buffer, size);
  if (got > 0) g_faults.bytes_read += static_cast<size_t>(got);
  return got;
}

long faulty_write(int fd, const void* data, size_t size) {
  if (fd == kStandardError) {
    g_faults.standard_error.append(static_cast<const char*>(data), size);
    return static_cast<long>(size);
  }
  if (g_faults.full_buffer_write_fails && size == kIndexBufferSize) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, data, size);
}

int faulty_close(int fd) {
  int closed = ::close(fd);
  if (!g_faults.close_fails) return closed;
  errno = EIO;
  return -1;
}

const FileOps kFaultyOps = {faulty_read, faulty_write, faulty_close};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const std::string kCountReportText =
    "\x8E\xED\x97\xDE\x82\xCC\x8C\xA9\x8F\x6F\x82\xB5\x8C\xEA\x82\xF0\x94\xAD\x8C\xA9\x82\xB5"
    "\x82\xDC\x82\xB5\x82\xBD\r\n";

// Pages of entries, enough to fill several of the manual's blocks and the index's buffer.
std::string big_manual(int pages) {
  std::string manual;
  for (int page = 0; page < pages; ++page) {
    manual += "ZOT page " + std::to_string(page) + "\r\n\r\n  \x96\xBC\x91\x4F\r\n\r\n";
    manual += "    p" + std::to_string(page) + "a, p" + std::to_string(page) +
              "b - summary of a page with a few words\r\n\r\n";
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
  }
  void TearDown() override { fs::remove_all(dir_); }

  int run_on(const std::string& manual, const FileOps& ops) {
    std::ofstream(dir_ / "ZOTK41.MAN", std::ios::binary) << manual;
    std::string man = "MAN=" + dir_.string();
    const char* environment[] = {man.c_str(), nullptr};
    return run(environment, ops);
  }
  std::string index() const { return read_file(dir_ / "ZOTKMAN.IDX"); }

  fs::path dir_;
};

TEST_F(Run, ReadFailingMidManualIndexesWhatWasRead) {
  std::string manual = big_manual(1000);
  ASSERT_GT(manual.size(), 3 * kManualBlockSize);
  const size_t read = 2 * kManualBlockSize;
  g_faults.read_fails_after = read;
  EXPECT_EQ(run_on(manual, kFaultyOps), kExitSuccess);
  std::string index_after_failure = index();
  std::string report_after_failure = g_faults.standard_error;

  g_faults = Faults();
  EXPECT_EQ(run_on(manual.substr(0, read), kFaultyOps), kExitSuccess);
  EXPECT_EQ(index_after_failure, index());
  EXPECT_EQ(report_after_failure, g_faults.standard_error) << "the count report alone";
  EXPECT_NE(index_after_failure, "");
}

TEST_F(Run, WriteFailingOnAFullBufferEndsIn255AfterTheReport) {
  g_faults.full_buffer_write_fails = true;
  EXPECT_EQ(run_on(big_manual(2000), kFaultyOps), kExitIndexNotWritten);
  EXPECT_EQ(g_faults.standard_error, "4000" + kCountReportText);
}

TEST_F(Run, CloseFailingEndsIn255) {
  g_faults.close_fails = true;
  EXPECT_EQ(run_on(big_manual(3), kFaultyOps), kExitIndexNotWritten);
  EXPECT_EQ(g_faults.standard_error, "6" + kCountReportText);
}

TEST_F(Run, WithoutFaultsTheSameRunSucceeds) {
  EXPECT_EQ(run_on(big_manual(2000), kFaultyOps), kExitSuccess);
  EXPECT_EQ(g_faults.standard_error, "4000" + kCountReportText);
  std::string written = index();
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 4000);
}

}  // namespace
