/*
 * Runs the program under test as a child process, directly or through a launcher, and returns its
 * exit status and both output streams. Around that it builds the expected report text, reads and
 * writes files byte for byte, and gives a test a temporary directory that is removed afterwards.
 */
#include "program_runner.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace fs = std::filesystem;

std::string count_report(size_t count) {
  return std::to_string(count) +
         "\x8E\xED\x97\xDE\x82\xCC\x8C\xA9\x8F\x6F\x82\xB5\x8C\xEA\x82\xF0\x94\xAD\x8C\xA9\x82\xB5"
         "\x82\xDC\x82\xB5\x82\xBD" +
         kCrLf;
}

// Binary, so CR LF stays as written; a file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

namespace {

// Reads until every write end of the pipe is closed, then closes fd, which it owns.
std::string drain(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(fd);
  return out;
}

}  // namespace

const char* test_launcher() {
  const char* launcher = std::getenv("MKZOTIDX_TEST_LAUNCHER");
  return launcher != nullptr && *launcher != '\0' ? launcher : nullptr;
}

namespace {

std::string program_under_test() {
  const char* program = std::getenv("MKZOTIDX_TEST_PROGRAM");
  return program != nullptr && *program != '\0' ? program : MKZOTIDX_PROGRAM;
}

// Under Wine, an absolute directory is reached through the Z: drive, and Wine's own settings
// go with the launcher.
std::vector<std::string> launcher_environment(const std::vector<std::string>& environment) {
  // MAN=/tmp/x becomes MAN=Z:/tmp/x, since substr(4) keeps the slash.
  std::vector<std::string> out;
  for (const std::string& entry : environment)
    out.push_back(entry.rfind("MAN=/", 0) == 0 ? "MAN=Z:" + entry.substr(4) : entry);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view e = *entry;
    if (e.rfind("WINE", 0) == 0 || e.rfind("HOME=", 0) == 0) out.emplace_back(e);
  }
  return out;
}

}  // namespace

Outcome run_program(const std::vector<std::string>& given_environment,
                    const std::vector<std::string>& given_arguments) {
  std::vector<std::string> arguments = given_arguments;
  const char* launcher = test_launcher();
  std::vector<std::string> environment =
      launcher ? launcher_environment(given_environment) : given_environment;
  int err[2], out[2];
  EXPECT_EQ(pipe(err), 0);
  EXPECT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<char*> envp;
  // envp and argv hold pointers into the strings, which must stay unchanged until the spawn.
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  std::string program = program_under_test();
  std::string runner = launcher ? launcher : program;
  std::vector<char*> argv = {runner.data()};
  if (launcher) argv.push_back(program.data());
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid;
  // No PATH search is made, and the child gets envp instead of the test's own environment.
  EXPECT_EQ(posix_spawn(&pid, runner.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must be closed first, or drain would wait for an end of file that
  // cannot come.
  close(out[1]);
  close(err[1]);
  Outcome outcome;
  outcome.standard_output = drain(out[0]);
  outcome.standard_error = drain(err[0]);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  // A child ended by a signal gives -1, which no exit status can equal.
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return outcome;
}

void TemporaryDirectory::SetUp() {
  std::string name = (fs::temp_directory_path() / "mkzotidx-e2e-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so dir_ is set afterwards.
  ASSERT_NE(mkdtemp(name.data()), nullptr);
  dir_ = name;
}

void TemporaryDirectory::TearDown() {
  std::error_code ignored;
  // Owner rights come back before the removal; with an error_code, a missing file does not throw.
  fs::permissions(index(), fs::perms::owner_all, ignored);
  fs::permissions(manual(), fs::perms::owner_all, ignored);
  fs::remove_all(dir_, ignored);
}
