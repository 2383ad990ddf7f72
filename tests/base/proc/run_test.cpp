/*
 * Runs a program to its end through run and checks the one result it gives: both outputs as text
 * and the outcome in status. A failed start, a non-zero exit and an ended context are all reported
 * through status, and what the program wrote before a failure is kept.
 */
#include "base/proc/run.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/proc/helper.h"

namespace proc {
namespace {

using namespace std::chrono_literals;
using testing::helper;

TEST(RunTest, capturesBothOutputsOfASuccessfulRun) {
  auto output = run(base::Context::background(), helper({"out", "hello", "err", "warning", "out", "world"}));
  ASSERT_TRUE(output.status);
  EXPECT_EQ(output.standardOutput, "hello\nworld\n");
  EXPECT_EQ(output.standardError, "warning\n");
}

TEST(RunTest, keepsTheOutputsOfAFailingRun) {
  auto output = run(base::Context::background(), helper({"out", "partial", "err", "boom", "exit", "2"}));
  ASSERT_FALSE(output.status);
  EXPECT_EQ(output.status.error().text(), "exit status 2");
  EXPECT_EQ(output.standardOutput, "partial\n");
  EXPECT_EQ(output.standardError, "boom\n");
}

TEST(RunTest, startFailureIsTheStatus) {
  auto output = run(base::Context::background(), testing::program("/nonexistent/zs-program"));
  ASSERT_FALSE(output.status);
  EXPECT_EQ(output.status.error().text(), "fork/exec /nonexistent/zs-program: no such file or directory");
}

TEST(RunTest, contextEndKillsTheRunAndKeepsWhatWasWritten) {
  // The helper would sleep forever, so only the 100 ms deadline ends this run. The status has to
  // match the deadline error, which tells a caller why the process was killed.
  auto ctx = base::withTimeout(base::Context::background(), 100ms);
  auto output = run(ctx.ctx, helper({"err", "before", "sleep-forever"}));
  ASSERT_FALSE(output.status);
  EXPECT_TRUE(base::is(output.status.error(), base::ErrDeadlineExceeded));
  EXPECT_EQ(output.standardError, "before\n");
}

}  // namespace
}  // namespace proc
