/*
 * Runs real threads against one group to check that joining waits for them, that the count of
 * running threads falls as they end, and that a joined group takes no more. Cancellable contexts
 * hold the threads until the test lets go.
 */
#include "base/thread_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/context.h"
#include "support/wait_for.h"

namespace base {
namespace {

using namespace std::chrono_literals;
using testing_support::waitFor;

TEST(ThreadGroupTest, joinAllWaitsForEveryThreadAndRefusesNewOnes) {
  ThreadGroup group;
  auto release = withCancel(Context::background());
  std::atomic<int> ended{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(group.spawn([&] {
      release.ctx.wait();
      ++ended;
    }));
  }
  // Exact without waiting: the three threads stay blocked until the cancel below.
  EXPECT_EQ(group.running(), 3u);
  // The cancel needs its own thread, because joinAll blocks this one until the workers end.
  std::thread releaser([&] {
    std::this_thread::sleep_for(20ms);
    release.cancel();
  });
  group.joinAll();
  EXPECT_EQ(ended, 3);
  releaser.join();
  auto late = group.spawn([] {});
  ASSERT_FALSE(late.has_value());
  EXPECT_TRUE(is(late.error(), ErrThreadGroupClosed));
}

TEST(ThreadGroupTest, finishedThreadsAreReapedAsNewOnesStart) {
  ThreadGroup group;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(group.spawn([] {}));
  EXPECT_TRUE(waitFor([&] { return group.running() == 0; }));
  auto hold = withCancel(Context::background());
  ASSERT_TRUE(group.spawn([&] { hold.ctx.wait(); }));
  EXPECT_EQ(group.running(), 1u);
  hold.cancel();
  group.joinAll();
}

TEST(ThreadGroupTest, aSecondJoinerReturnsOnlyAfterTheThreadsEnded) {
  ThreadGroup group;
  auto release = withCancel(Context::background());
  std::atomic<bool> ended{false};
  ASSERT_TRUE(group.spawn([&] {
    release.ctx.wait();
    ended = true;
  }));
  std::thread first([&] { group.joinAll(); });
  // Gives the first joiner time to enter joinAll, so the second meets a join already under way.
  std::this_thread::sleep_for(10ms);
  std::atomic<bool> secondReturned{false};
  std::thread second([&] {
    group.joinAll();
    secondReturned = true;
    EXPECT_TRUE(ended);
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(secondReturned);
  release.cancel();
  first.join();
  second.join();
}

}  // namespace
}  // namespace base
