/*
 * Runs the program under test as a child process and gathers what it writes and how it ends.
 * start_program prepares the pipes, arguments and environment and forks; the child shapes itself
 * by the Setting in become_program and then executes; finish_program reads the pipes to their end
 * and collects the exit. A test that must act while the child runs calls the two halves itself,
 * the others use run_program.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The end is seen only when no process holds the pipe's write end any more. The descriptor is
// closed here, so the caller must not use it again.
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

bool sets_locale(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment)
    for (const char* name : {"LANG=", "LC_ALL=", "LC_CTYPE="})
      if (entry.rfind(name, 0) == 0) return true;
  return false;
}

// Under Wine, an absolute directory is reached through the Z: drive, and Wine's own settings
// go with the launcher. The file names and the environment here are UTF-8, and Wine must be
// told so to hand the program their Unicode text.
std::vector<std::string> launcher_environment(const std::vector<std::string>& environment) {
  // For example, MAN=/tmp/x becomes MAN=Z:/tmp/x. Of the test runner's own environment only HOME
  // and the entries that begin with WINE are passed on.
  std::vector<std::string> out;
  for (const std::string& entry : environment)
    out.push_back(entry.rfind("MAN=/", 0) == 0 ? "MAN=Z:" + entry.substr(4) : entry);
  if (!sets_locale(environment)) out.emplace_back("LANG=C.UTF-8");
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view e = *entry;
    if (e.rfind("WINE", 0) == 0 || e.rfind("HOME=", 0) == 0) out.emplace_back(e);
  }
  return out;
}

}  // namespace

namespace {

bool closes(const Setting& setting, int fd) {
  return std::find(setting.closed.begin(), setting.closed.end(), fd) != setting.closed.end();
}

constexpr int kFirstInherited = 3;
constexpr int kInheritedBelow = 1024;

// Between fork and exec: async-signal-safe calls only.
[[noreturn]] void become_program(const Setting& setting, int out, int err, char* const* argv,
                                 char* const* envp) {
  // The copies made by dup2 lack the close-on-exec flag of the pipes, so 1 and 2 stay open in the
  // program.
  if (out >= 0) dup2(out, 1);
  if (err >= 0) dup2(err, 2);
  for (int fd : setting.closed) close(fd);
  // Nothing the test runner left open reaches the program: a limit on descriptors counts the
  // program's own.
  for (int fd = kFirstInherited; fd < kInheritedBelow; ++fd) close(fd);
  for (const auto& [resource, value] : setting.limits) {
    struct rlimit limit = {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    setrlimit(resource, &limit);
  }
  // An ignored signal stays ignored through exec, and so does the signal mask, so both are set
  // afresh instead of being taken from the test runner.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) signal(signal_number, SIG_DFL);
  for (int signal_number : setting.ignored) signal(signal_number, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (setting.file_mode_mask >= 0) umask(static_cast<mode_t>(setting.file_mode_mask));
  // The groups go first: once the user is no longer root, the process may not change them.
  if (setting.group >= 0 && (setgroups(0, nullptr) != 0 || setgid(setting.group) != 0)) _exit(126);
  if (setting.user >= 0 && setuid(setting.user) != 0) _exit(126);
  execve(argv[0], argv, envp);
  // _exit leaves the test runner's exit handlers and buffered output alone, which the child has
  // copies of. 127 tells a failed exec from the 126 of a failed change of user or group.
  _exit(127);
}

}  // namespace

Started start_program(const std::vector<std::string>& given_environment,
                      const std::vector<std::string>& given_arguments, const Setting& setting) {
  std::vector<std::string> arguments = given_arguments;
  const char* launcher = test_launcher();
  std::vector<std::string> environment =
      launcher ? launcher_environment(given_environment) : given_environment;
  int err[2] = {-1, -1}, out[2] = {-1, -1};
  if (!closes(setting, 1)) {
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  }
  if (!closes(setting, 2)) {
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  }
  // With no reader left, the program's writes to standard error raise SIGPIPE, or fail with EPIPE
  // where that is ignored.
  if (setting.broken_error_pipe) {
    close(err[0]);
    err[0] = -1;
  }
  // The arrays point into the strings of environment, program, runner and arguments, which must
  // stay unchanged until the fork. They are built before it because the child may not allocate.
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  std::string program = program_under_test();
  std::string runner = launcher ? launcher : program;
  std::vector<char*> argv = {runner.data()};
  if (launcher) argv.push_back(program.data());
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  Started started;
  started.pid = fork();
  EXPECT_GE(started.pid, 0);
  if (started.pid == 0) become_program(setting, out[1], err[1], argv.data(), envp.data());
  // The parent gives up its write ends, or drain would wait for ever for the end of the output.
  if (out[1] >= 0) close(out[1]);
  if (err[1] >= 0) close(err[1]);
  started.standard_output = out[0];
  started.standard_error = err[0];
  return started;
}

Outcome finish_program(Started& started) {
  Outcome outcome;
  if (started.standard_output >= 0) outcome.standard_output = drain(started.standard_output);
  if (started.standard_error >= 0) outcome.standard_error = drain(started.standard_error);
  started.standard_output = started.standard_error = -1;
  int wait_status = 0;
  waitpid(started.pid, &wait_status, 0);
  // Only one of status and signal is set; the other keeps its default.
  if (WIFEXITED(wait_status)) outcome.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) outcome.signal = WTERMSIG(wait_status);
  return outcome;
}

Outcome run_program(const std::vector<std::string>& environment,
                    const std::vector<std::string>& arguments, const Setting& setting) {
  Started started = start_program(environment, arguments, setting);
  return finish_program(started);
}

void TemporaryDirectory::SetUp() {
  scratch_ = std::make_unique<ScratchDirectory>("e2e");
  ASSERT_FALSE(scratch_->path().empty());
  dir_ = scratch_->path();
}

void TemporaryDirectory::TearDown() {
  // TearDown runs even when SetUp has failed, and dir_ is then still empty.
  if (dir_.empty()) return;
  give_back_permissions(index());
  give_back_permissions(manual());
  scratch_.reset();
}
