/*
 * Starts real processes through startDetached and checks from outside that the result is detached:
 * it has another session, this process cannot wait for it, and no child is left over. A program
 * that cannot be executed has to come back as an error from the same call.
 */
#include "base/proc/detached.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/proc/helper.h"
#include "platform/process_alive.h"
#include "support/wait_for.h"

namespace proc {
namespace {

using testing::helper;

TEST(DetachedTest, runsInItsOwnSessionAndIsNoChildOfOurs) {
  auto pid = startDetached(helper({"sleep-forever"}));
  ASSERT_TRUE(pid) << pid.error().text();
  // Anything else would make the kill below hit a group or every process.
  ASSERT_GT(*pid, 1);
  EXPECT_TRUE(platform::processAlive(*pid));
  EXPECT_NE(::getsid(*pid), ::getsid(0)) << "a session of its own";
  EXPECT_LT(::waitpid(*pid, nullptr, WNOHANG), 0);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_LT(::waitpid(-1, nullptr, WNOHANG), 0) << "the intermediate process was reaped";

  ::kill(*pid, SIGKILL);
  // The process is not our child, so its end cannot be collected with waitpid and is polled
  // instead.
  EXPECT_TRUE(testing_support::waitFor([&] { return !platform::processAlive(*pid); }));
}

TEST(DetachedTest, execFailureIsReported) {
  auto pid = startDetached(testing::program("/nonexistent/zs-program"));
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error().text(), "fork/exec /nonexistent/zs-program: no such file or directory");
  EXPECT_LT(::waitpid(-1, nullptr, WNOHANG), 0);
}

}  // namespace
}  // namespace proc
