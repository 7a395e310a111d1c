// Running the built program as a user would, for the end-to-end tests: a fresh directory, an
// environment given in full, and what it wrote and returned.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

// An entry marker line as the end-to-end manuals have it.
inline const std::string kMarker = kMarkerText + kCrLf;

struct Outcome {
  int status = -1;  // -1 when a signal ended the program
  std::string standard_error;
  std::string standard_output;
  int signal = 0;  // the signal that ended it, or 0
};

// How the program is started, beyond its environment and arguments.
struct Setting {
  std::vector<int> closed = {};    // of descriptors 0, 1 and 2, those closed
  bool broken_error_pipe = false;  // standard error a pipe whose reader has gone
  std::vector<std::pair<int, unsigned long long>> limits = {};  // setrlimit resources and values
  std::vector<int> ignored = {};  // signals the program inherits as ignored, as under nohup
  int user = -1;   // where set (the test runs as root), the program runs as this user alone
  int group = -1;  // ... and this group
  int file_mode_mask = -1;  // the umask the program inherits, where set
};

// The environment is exactly `environment`: nothing of the test's own leaks in. The arguments
// follow the program's name. The signals that the program could inherit as ignored or blocked
// are back to their defaults, except those that the setting ignores.
//
// MKZOTIDX_TEST_PROGRAM names another build of the program to run (mkzotidx.exe), and
// MKZOTIDX_TEST_LAUNCHER the program that runs it (wine64); nullptr when there is none.
Outcome run_program(const std::vector<std::string>& environment,
                    const std::vector<std::string>& arguments = {}, const Setting& setting = {});
const char* test_launcher();

// A run that goes on while the test looks at it, signals it or starts others.
struct Started {
  int pid = -1;
  int standard_error = -1;  // the read ends of the pipes, or -1
  int standard_output = -1;
};
Started start_program(const std::vector<std::string>& environment,
                      const std::vector<std::string>& arguments = {}, const Setting& setting = {});
Outcome finish_program(Started& started);

// For what only a POSIX system can show.
#define SKIP_UNDER_LAUNCHER(why) \
  if (test_launcher() != nullptr) GTEST_SKIP() << "not under " << test_launcher() << ": " << why

// A fresh directory for each test, removed after it. Its tear-down gives back the permissions
// that a test took away, never through a symbolic link.
class TemporaryDirectory : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path manual() const { return dir_ / "ZOTK41.MAN"; }
  std::filesystem::path index() const { return dir_ / "ZOTKMAN.IDX"; }

  std::filesystem::path dir_;

 private:
  std::unique_ptr<ScratchDirectory> scratch_;
};
