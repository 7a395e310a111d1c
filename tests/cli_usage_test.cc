/*
 * Drives write_help and write_version through a fake FileOps and checks that a failed write or
 * close on standard output gives status 1 and one line on standard error.
 */
#include "cli_usage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "os_file.h"

namespace {

// Standard output that fails on cue: the help's and the version's text count as delivered
// only when every write and the close succeed.
struct Output {
  bool fail_write = false;
  bool fail_close = false;
  std::string standard_output;
  std::string standard_error;
};
// The FileOps functions take no context argument, so the fakes reach their switches and captured
// text through this global, which the test resets before each call.
Output g_output;

long output_write(int fd, const void* data, size_t size) {
  // Failures are confined to descriptor 1, so the error message can still be captured.
  if (fd == 1 && g_output.fail_write) {
    errno = ENOSPC;
    return -1;
  }
  (fd == 1 ? g_output.standard_output : g_output.standard_error)
      .append(static_cast<const char*>(data), size);
  return static_cast<long>(size);
}
long output_read(int, void*, size_t) {
  return -1;
}
int output_close(int fd) {
  if (fd == 1 && g_output.fail_close) {
    errno = EIO;
    return -1;
  }
  return 0;
}
const FileOps kOutputOps = {.read = output_read, .write = output_write, .close = output_close};

TEST(HelpAndVersion, StatusOneWhenAWriteOrTheCloseFails) {
  const struct {
    const char* what;
    bool fail_write;
    bool fail_close;
    int status;
  } cases[] = {
      {"delivered", false, false, 0},
      {"a write fails", true, false, 1},
      {"the close fails", false, true, 1},
      {"both fail", true, true, 1},
  };
  for (int (*write_text)(const FileOps&) : {write_help, write_version}) {
    for (const auto& c : cases) {
      g_output = {c.fail_write, c.fail_close, "", ""};
      EXPECT_EQ(write_text(kOutputOps), c.status) << c.what;
      EXPECT_EQ(g_output.standard_error,
                c.status == 0 ? "" : "mkzotidx: write error on standard output\n")
          << c.what;
      // A failed close comes after the text was taken, so only a failed write leaves the output
      // empty.
      EXPECT_EQ(g_output.standard_output.empty(), c.fail_write) << c.what;
    }
  }
}

}  // namespace
