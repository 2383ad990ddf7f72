/*
 * Real processes are polled, but time comes from a fake clock that a second thread moves on, so
 * the thirty-second timeout passes quickly. Elapsed times are therefore exact and can be compared
 * for equality.
 */
#include "zentriupdate/process_wait.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/fake_clock.h"
#include "base/log/capturing_handler.h"

namespace zentriupdate {
namespace {

using namespace std::chrono_literals;

class ProcessWaitTest : public ::testing::Test {
 protected:
  // Waits on the fake clock, moving it on whenever the wait sleeps.
  base::Status waitFor(pid_t pid) {
    std::atomic<bool> done = false;
    std::thread driver([&] {
      while (!done) {
        // Time moves only while the wait sleeps on a timer. The 20ms limit lets the loop notice
        // done when no timer comes.
        if (clock.waitForTimers(1, 20ms)) clock.advance(100ms);
      }
    });
    base::Status waited = waitForProcessExit(pid, clock, base::log::Logger(capture));
    done = true;
    driver.join();
    return waited;
  }

  base::Duration elapsed() const { return clock.now() - start; }

  base::FakeClock clock;
  base::TimePoint start = clock.now();
  std::shared_ptr<base::log::CapturingHandler> capture = std::make_shared<base::log::CapturingHandler>();
};

// A process that has ended, reaped or not.
pid_t endedChild(bool reap) {
  pid_t pid = ::fork();
  // _exit skips the exit handlers and buffered output copied from the test process.
  if (pid == 0) ::_exit(0);
  if (reap) {
    ::waitpid(pid, nullptr, 0);
  } else {
    // WNOWAIT waits for the end but leaves the child a zombie.
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  }
  return pid;
}

TEST_F(ProcessWaitTest, aProcessThatIsGoneHasExitedAtTheFirstPoll) {
  for (bool reap : {true, false}) {
    pid_t pid = endedChild(reap);
    // The clock runs on between rounds.
    start = clock.now();
    capture->clear();
    ASSERT_TRUE(waitFor(pid));
    auto exited = capture->find("process exited");
    ASSERT_TRUE(exited) << (reap ? "reaped" : "zombie");
    EXPECT_EQ(exited->text("elapsed_ms"), "0");
    EXPECT_EQ(elapsed(), 500ms) << "the settling pause";
    if (!reap) ::waitpid(pid, nullptr, 0);
  }
}

TEST_F(ProcessWaitTest, aProcessThatKeepsRunningTimesOutAfterThirtySeconds) {
  base::Status waited = waitFor(::getpid());
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().text(), "timeout waiting for process " + std::to_string(::getpid()) + " to exit");
  // Exactly 30s: the 500ms settling pause is not added after a timeout.
  EXPECT_EQ(elapsed(), 30s);
  EXPECT_FALSE(capture->find("process exited"));
  EXPECT_TRUE(capture->find("waiting for process to exit"));
}

}  // namespace
}  // namespace zentriupdate
