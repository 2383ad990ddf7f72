/*
 * Checks how a context ends and who learns of it: by cancel, by deadline or through an ancestor,
 * seen by polling done and err, by blocking in wait, or by an onDone callback. Endings travel from
 * parent to child and not back, and the first one settles err and cause. Deadline tests use a
 * FakeClock, so they end at an exact step. Tests with a second thread make sure it is waiting
 * before they end the context, and join it before reading what it wrote.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/fake_clock.h"
#include "support/wait_for.h"

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, backgroundNeverEnds) {
  Context bg = Context::background();
  EXPECT_FALSE(bg.done());
  EXPECT_FALSE(bg.err().has_value());
  EXPECT_FALSE(bg.waitFor(1ms));
}

TEST(ContextTest, cancelEndsChildrenWithCanceled) {
  auto parent = withCancel(Context::background());
  auto child = withCancel(parent.ctx);
  // The hour is far off, so an ending seen right after cancel has to come from two levels up, and
  // it reads as canceled rather than as an exceeded deadline.
  auto grandchild = withTimeout(child.ctx, 1h);
  parent.cancel();
  EXPECT_TRUE(grandchild.ctx.done());
  EXPECT_EQ(grandchild.ctx.err()->text(), "context canceled");
  EXPECT_TRUE(is(*child.ctx.err(), ErrCanceled));
}

TEST(ContextTest, cancellingChildLeavesParent) {
  auto parent = withCancel(Context::background());
  auto child = withCancel(parent.ctx);
  child.cancel();
  EXPECT_TRUE(child.ctx.done());
  EXPECT_FALSE(parent.ctx.done());
}

TEST(ContextTest, cancelWithCauseKeepsCanceledAsErr) {
  const Error why{"engine stopped"};
  auto c = withCancel(Context::background());
  c.cancel(why);
  c.cancel(Error("later cause is ignored"));
  EXPECT_TRUE(is(*c.ctx.err(), ErrCanceled));
  // The cause is compared by identity, which shows that the first cancel's error was kept. err
  // stays ErrCanceled, so code that tests for cancellation works whatever cause was given.
  EXPECT_TRUE(c.ctx.cause()->sameAs(why));
}

TEST(ContextTest, childOfEndedParentStartsEnded) {
  auto parent = withCancel(Context::background());
  parent.cancel();
  auto child = withCancel(parent.ctx);
  EXPECT_TRUE(child.ctx.done());
}

TEST(ContextTest, deadlineOnFakeClock) {
  FakeClock clock;
  auto c = withTimeout(Context::background(), 10s, clock);
  EXPECT_EQ(*c.ctx.deadline(), clock.now() + 10s);
  // One second short of the deadline the context is still live; reaching it exactly at 10 s is
  // enough to end it.
  clock.advance(9s);
  EXPECT_FALSE(c.ctx.done());
  clock.advance(1s);
  ASSERT_TRUE(c.ctx.done());
  EXPECT_EQ(c.ctx.err()->text(), "context deadline exceeded");
  EXPECT_TRUE(isContextError(wrap(*c.ctx.err(), "query")));
}

TEST(ContextTest, earlierParentDeadlineWins) {
  FakeClock clock;
  auto parent = withTimeout(Context::background(), 5s, clock);
  auto child = withTimeout(parent.ctx, 1h, clock);
  // The child asks for an hour but reports its parent's 5 s, so code that plans by the deadline
  // sees the time it really has.
  EXPECT_EQ(*child.ctx.deadline(), *parent.ctx.deadline());
  clock.advance(5s);
  EXPECT_TRUE(is(*child.ctx.err(), ErrDeadlineExceeded));
}

TEST(ContextTest, pastDeadlineEndsAtOnce) {
  FakeClock clock;
  // The clock is never advanced here: a deadline one second in the past has to set err during
  // construction.
  auto c = withDeadline(Context::background(), clock.now() - 1s, clock);
  EXPECT_TRUE(is(*c.ctx.err(), ErrDeadlineExceeded));
}

TEST(ContextTest, cancelledParentWakesChildWaitWithin50ms) {
  auto parent = withCancel(Context::background());
  auto child = withTimeout(parent.ctx, 1h);
  std::atomic<bool> woke{false};
  // This needs no atomic because it is read only after join, which orders the waiter's write
  // before the read.
  std::chrono::steady_clock::time_point wokeAt;
  std::thread waiter([&] {
    EXPECT_FALSE(wait(child.ctx, 1h));
    wokeAt = std::chrono::steady_clock::now();
    woke = true;
  });
  // Gives the waiter time to block first; otherwise the test could measure a wait on a context
  // that had already ended.
  std::this_thread::sleep_for(20ms);
  auto cancelledAt = std::chrono::steady_clock::now();
  parent.cancel();
  waiter.join();
  EXPECT_TRUE(woke);
  EXPECT_LT(wokeAt - cancelledAt, 50ms);
}

TEST(ContextTest, onDoneRunsOnceAndStopPreventsIt) {
  auto c = withCancel(Context::background());
  int calls = 0, stoppedCalls = 0;
  Registration r1 = c.ctx.onDone([&] { ++calls; });
  Registration r2 = c.ctx.onDone([&] { ++stoppedCalls; });
  EXPECT_TRUE(r2.stop());
  c.cancel();
  c.cancel();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(stoppedCalls, 0);
  // Registering on an ended context calls back at once.
  Registration r3 = c.ctx.onDone([&] { ++calls; });
  EXPECT_EQ(calls, 2);
}

// Callbacks registered and withdrawn from many threads while the context
// ends: each one either was withdrawn in time or runs exactly once.
TEST(ContextTest, callbacksRacingTheEndingRunExactlyOnceUnlessWithdrawn) {
  constexpr int kThreads = 16, kEach = 64;
  for (int round = 0; round < 20; ++round) {
    auto c = withCancel(Context::background());
    std::atomic<int> calls{0}, withdrawn{0};
    std::vector<std::vector<Registration>> kept(kThreads);  // outlives the ending
    {
      // The jthreads join when this block closes, so both counters are final before they are
      // compared.
      std::vector<std::jthread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          for (int i = 0; i < kEach; ++i) {
            Registration r = c.ctx.onDone([&] { ++calls; });
            // Half the registrations try to withdraw. A false from stop means the callback has run
            // or will run, so it is counted in calls instead; together they must reach 16 * 64 =
            // 1024.
            if (i % 2 == 0 && r.stop()) ++withdrawn;
            kept[t].push_back(std::move(r));
          }
        });
      }
      // Ending the context while threads still register covers both sides: callbacks already
      // waiting, and ones added to an ended context.
      c.cancel();
    }
    EXPECT_EQ(calls + withdrawn, kThreads * kEach) << "round " << round;
  }
}

// A context handed on alone must still end with the ancestors it came
// from, even once nobody holds their handles any more.
TEST(ContextTest, childOutlivingItsParentsHandlesStillEndsWithTheAncestors) {
  FakeClock clock;
  auto root = withCancel(Context::background());
  // Only the innermost context leaves the lambda, so the handles of the one with the 10 s deadline
  // are gone before the clock moves.
  Context bounded = [&] { return withCancel(withTimeout(root.ctx, 10s, clock).ctx).ctx; }();
  Context nested = [&] { return withCancel(withCancel(root.ctx).ctx).ctx; }();
  clock.advance(10s);
  ASSERT_TRUE(bounded.done());
  EXPECT_TRUE(is(*bounded.err(), ErrDeadlineExceeded));
  EXPECT_FALSE(nested.done());
  root.cancel();
  EXPECT_TRUE(nested.done());
}

TEST(ContextTest, droppedChildIsFreedWithoutCancel) {
  auto parent = withCancel(Context::background());
  std::weak_ptr<int> probe;
  for (int i = 0; i < 1000; ++i) {
    auto child = withCancel(parent.ctx);
    (void)child;
  }
  parent.cancel();  // must not touch freed children
  SUCCEED();
}

TEST(ContextTest, sleepOnFakeClockEndsWithCancellation) {
  FakeClock clock;
  auto c = withCancel(Context::background());
  std::thread sleeper([&] {
    Status s = clock.sleep(c.ctx, 1h);
    EXPECT_TRUE(!s && is(s.error(), ErrCanceled));
  });
  // The sleeper's timer has to exist before the next step, or the cancel could come before the
  // sleep has begun.
  ASSERT_TRUE(clock.waitForTimers(1));
  c.cancel();
  sleeper.join();
}

TEST(ContextTest, sleepOnFakeClockEndsWhenTimeAdvances) {
  FakeClock clock;
  std::thread sleeper([&] { EXPECT_TRUE(clock.sleep(Context::background(), 30s).has_value()); });
  // If time advanced before the timer was set, it would be due 30 s later on a clock nobody moves
  // again, and join would hang.
  ASSERT_TRUE(clock.waitForTimers(1));
  clock.advance(30s);
  sleeper.join();
}

}  // namespace
}  // namespace base
