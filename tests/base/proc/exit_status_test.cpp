/*
 * Checks how an ExitStatus is worded and when statusOf turns one into an error. The error carries
 * the ExitStatus, so a caller can get the code back with base::as.
 */
#include "base/proc/exit_status.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

namespace proc {
namespace {

TEST(ExitStatusTest, textsAreStable) {
  EXPECT_EQ((ExitStatus{.code = 0, .signal = 0}).text(), "exit status 0");
  EXPECT_EQ((ExitStatus{.code = 1, .signal = 0}).text(), "exit status 1");
  // Once a signal is set, the text names the signal and the code of -1 does not show.
  EXPECT_EQ((ExitStatus{.code = -1, .signal = SIGKILL}).text(), "signal: killed");
  EXPECT_EQ((ExitStatus{.code = -1, .signal = SIGSEGV}).text(), "signal: segmentation fault");
  EXPECT_EQ((ExitStatus{.code = -1, .signal = SIGINT}).text(), "signal: interrupt");
}

TEST(ExitStatusTest, onlyACleanExitIsSuccess) {
  EXPECT_TRUE(statusOf({.code = 0, .signal = 0}));
  auto failed = statusOf({.code = 2, .signal = 0});
  ASSERT_FALSE(failed);
  EXPECT_EQ(base::as<ExitStatus>(failed.error())->code, 2);
  EXPECT_FALSE(statusOf({.code = -1, .signal = SIGTERM}));
}

}  // namespace
}  // namespace proc
