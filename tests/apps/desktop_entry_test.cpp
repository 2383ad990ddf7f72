/*
 * Checks that a program whose standard output has lost its reader exits with code 1 and a message,
 * and is not killed by SIGPIPE. The helper spawns the binary with a pipe for each output stream,
 * reads its standard error to the end and then collects its status, and the test judges both. A
 * temporary folder serves as the configuration home of the run.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace {

struct Ended {
  int status = 0;
  std::string standardError;
};

// Our environment, with the application folder under `config`.
std::vector<std::string> environmentWithConfig(const std::filesystem::path& config) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    // An inherited entry is left out, so the name occurs once and the old value cannot win over
    // the new one.
    if (!std::string_view(*entry).starts_with("XDG_CONFIG_HOME=")) env.emplace_back(*entry);
  }
  env.push_back("XDG_CONFIG_HOME=" + config.native());
  return env;
}

// Runs the desktop entry with its standard output on a pipe whose reader
// is already gone, and SIGPIPE at its default as a shell would leave it.
Ended runWithClosedOutput(const std::filesystem::path& config) {
  int out[2], err[2];
  // O_CLOEXEC keeps the original pipe ends out of the child. The dup2 actions below give it copies
  // without that flag, as descriptors 1 and 2.
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  ::close(out[0]);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  // An ignored signal stays ignored across exec. Without the reset, a test runner that ignores
  // SIGPIPE would let the test pass for the wrong reason.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&attr, &pipeSignal);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  char program[] = ZS_DESKTOP_ENTRY;
  char* argv[] = {program, nullptr};
  std::vector<std::string> env = environmentWithConfig(config);
  std::vector<char*> envp;
  // These pointers refer into the strings of `env`, which must stay unchanged until the spawn; a
  // null pointer ends the list.
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, program, &actions, &attr, argv, envp.data()), 0);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  ::close(err[1]);

  Ended ended;
  char buffer[512];
  // The parent's write ends are closed by now, or the read would never reach end of file. Reading
  // comes before waitpid, since a child blocked on a full pipe could not exit.
  ssize_t n;
  while ((n = ::read(err[0], buffer, sizeof buffer)) > 0) ended.standardError.append(buffer, n);
  ::close(err[0]);
  EXPECT_EQ(::waitpid(pid, &ended.status, 0), pid);
  return ended;
}

TEST(DesktopEntryTest, aClosedStandardOutputIsReportedInsteadOfKillingTheProgram) {
  testing_support::TempDir config;
  Ended ended = runWithClosedOutput(config.path());
  // Fatal and first, because the exit status below has a meaning only after a normal exit.
  ASSERT_FALSE(WIFSIGNALED(ended.status)) << "killed by signal " << WTERMSIG(ended.status);
  EXPECT_EQ(WEXITSTATUS(ended.status), 1);
  // Compares just the ending, so earlier output on standard error does not matter.
  EXPECT_TRUE(ended.standardError.ends_with("zentrisync-desktop: write standard output: broken pipe\n"))
      << ended.standardError;
}

}  // namespace
