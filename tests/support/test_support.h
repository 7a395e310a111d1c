// What many tests share: the bytes of the manual's marker and of the program's messages, files
// read and written whole, and a fresh directory that is gone after the test. It needs nothing of
// the program, so that the end-to-end tests, which only run the built program, may use it too.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

inline const std::string kCrLf = "\r\n";

// An entry marker's bytes, without the line's end: two spaces, then 名前. Each test adds the
// end it reads the manual with.
inline const std::string kMarkerText = "  \x96\xBC\x91\x4F";

// The program's messages on standard error, each ending in CR LF.
inline const std::string kManNotSet =
    "\x8A\xC2\x8B\xAB\x95\xCF\x90\x94\x20\x4D\x41\x4E\x20\x82\xF0\x83\x5A\x83\x62\x83\x67\x82\xB5"
    "\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2" +
    kCrLf;
inline const std::string kManualNotFound =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9"
    "\x82\xF1" +
    kCrLf;
inline const std::string kIndexNotCreated =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8D\xEC\x82\xEA\x82\xDC\x82\xB9\x82\xF1" + kCrLf;
// What follows the count in the report of a run that wrote the index.
inline const std::string kCountReportText =
    "\x8E\xED\x97\xDE\x82\xCC\x8C\xA9\x8F\x6F\x82\xB5\x8C\xEA\x82\xF0\x94\xAD\x8C\xA9\x82\xB5"
    "\x82\xDC\x82\xB5\x82\xBD" +
    kCrLf;

inline std::string count_report(size_t count) {
  return std::to_string(count) + kCountReportText;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Some containers keep the system's devices to their owner: a test that writes to one is
// skipped there, with this reason, rather than failing for the machine's sake.
#define SKIP_UNLESS_WRITABLE(device) \
  if (access(device, W_OK) != 0) GTEST_SKIP() << device << " is not writable by this user here"

// A fresh directory under the system's temporary one, named for the tests that use it, and
// removed with all it holds when it goes out of scope. path() is empty if none could be made:
// a test asserts that it is not.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& kind) {
    std::string name =
        (std::filesystem::temp_directory_path() / ("mkzotidx-" + kind + "-XXXXXX")).string();
    if (mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Gives back the owner's permissions that a test took away from a file or directory, so that it
// can be removed. A link may lead out of the directory, to a device or another user's file: only
// what is really there is changed.
inline void give_back_permissions(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  fs::file_status status = fs::symlink_status(path, ignored);
  if (status.type() == fs::file_type::regular || status.type() == fs::file_type::directory)
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
}
