/*
 * Tests processAlive against this process, ids that name no single process, and forked children
 * that are running, ended or reaped.
 */
#include "platform/process_alive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/wait_for.h"

namespace platform {
namespace {

TEST(ProcessAliveTest, ourOwnProcessIsAlive) { EXPECT_TRUE(processAlive(::getpid())); }

TEST(ProcessAliveTest, idsThatNameNoSingleProcessAreNotAlive) {
  // To kill(2), 0 means the caller's process group and -1 every process it may signal, so neither
  // stands for one process.
  EXPECT_FALSE(processAlive(0));
  EXPECT_FALSE(processAlive(-1));
}

TEST(ProcessAliveTest, endedChildIsNotAliveBeforeAndAfterItIsReaped) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit ends the child without running the exit handlers and buffered output it inherited from
  // the test program.
  if (child == 0) ::_exit(0);
  // Unreaped, it is a zombie: ended, though its id still exists.
  EXPECT_TRUE(testing_support::waitFor([&] { return !processAlive(child); }));
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(processAlive(child));
}

TEST(ProcessAliveTest, runningChildIsAlive) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  EXPECT_TRUE(processAlive(child));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace platform
