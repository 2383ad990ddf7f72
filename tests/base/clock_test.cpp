/*
 * Drives timers, the queue behind them, context deadlines and tickers on two clocks. A FakeClock
 * stands still until advance moves it, so those tests name the exact moment a callback is due and
 * never sleep. The real clock runs callbacks by itself while a test polls with waitFor. Callbacks
 * report back through captured variables, which therefore have to outlive the timers that use
 * them.
 */
#include "base/clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <memory>
#include <vector>

#include "base/context.h"
#include "base/fake_clock.h"
#include "base/ticker.h"
#include "base/timer_queue.h"
#include "support/wait_for.h"

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(FakeClockTest, firesTimersInOrderAsTimeAdvances) {
  FakeClock clock;
  std::vector<int> fired;
  // The 3 s timer is added before the 1 s one, so the final order {1, 3} can only come from due
  // times, not from the order of registration.
  clock.afterFunc(3s, [&] { fired.push_back(3); });
  clock.afterFunc(1s, [&] { fired.push_back(1); });
  TimerHandle stopped = clock.afterFunc(2s, [&] { fired.push_back(2); });
  EXPECT_TRUE(stopped.stop());
  clock.advance(2s);
  EXPECT_EQ(fired, std::vector<int>{1});
  clock.advance(1s);
  EXPECT_EQ(fired, (std::vector<int>{1, 3}));
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(FakeClockTest, timersAddedByCallbacksFireWithinTheSameAdvance) {
  FakeClock clock;
  int count = 0;
  // The callback re-arms itself by reference, so it has to be a named object that outlives
  // advance. It runs at 1, 2, 3, 4 and 5 s, and the fifth run adds nothing.
  std::function<void()> again = [&] {
    if (++count < 5) clock.afterFunc(1s, again);
  };
  clock.afterFunc(1s, again);
  clock.advance(10s);
  EXPECT_EQ(count, 5);
}

TEST(FakeClockTest, stoppingATimerLetsGoOfItsCallbackAtOnce) {
  FakeClock clock;
  auto captured = std::make_shared<int>(7);
  std::weak_ptr<int> probe = captured;
  // Moving the pointer in leaves the callback as its sole owner, so probe expires exactly when the
  // callback is destroyed, even though the handle still exists.
  TimerHandle timer = clock.afterFunc(30s, [captured = std::move(captured)] {});
  ASSERT_FALSE(probe.expired());
  EXPECT_TRUE(timer.stop());
  EXPECT_TRUE(probe.expired());
}

// However many timers were stopped before their time, the queue holds
// about twice the pending ones, and those still come out in due order.
TEST(TimerQueueTest, holdsAboutTwiceThePendingTimersWhateverWasStopped) {
  detail::TimerQueue<int> queue;
  std::vector<TimerHandle> pending;
  size_t mostHeld = 0;
  for (int i = 0; i < 200000; ++i) {
    auto state = std::make_shared<TimerHandle::State>([] {});
    // Due times fall from 200000 to 1, so each push becomes the new earliest entry. Every
    // thousandth is kept: 200 handles, due at 1000, 2000 and so on up to 200000, which puts the
    // bound below at 912.
    queue.push(200000 - i, state);
    TimerHandle handle(state);
    if (i % 1000 == 0) {
      pending.push_back(handle);
    } else {
      handle.stop();
    }
    mostHeld = std::max(mostHeld, queue.held());
  }
  EXPECT_LE(mostHeld, 2 * pending.size() + 512);
  int last = 0;
  size_t popped = 0;
  while (auto due = queue.popDue(200000)) {
    EXPECT_GT(due->at, last);
    last = due->at;
    ++popped;
  }
  EXPECT_EQ(popped, pending.size());
}

TEST(RealClockTest, afterFuncFires) {
  std::atomic<bool> fired{false};
  realClock().afterFunc(5ms, [&] { fired = true; });
  EXPECT_TRUE(testing_support::waitFor([&] { return fired.load(); }));
}

// One slow callback must not hold up the deadlines due after it.
TEST(RealClockTest, slowCallbackDoesNotDelayLaterTimers) {
  // The state is shared with the callbacks because they may still be running after a failed
  // assertion has left the test.
  struct Shared {
    std::promise<void> release;
    std::atomic<bool> slowStarted{false};
    std::atomic<bool> laterFired{false};
  };
  auto shared = std::make_shared<Shared>();
  auto released = shared->release.get_future().share();
  realClock().afterFunc(0ms, [shared, released] {
    shared->slowStarted = true;
    // The 10 s cap lets the callback end even if the test stops before it sets the promise.
    released.wait_for(10s);
  });
  ASSERT_TRUE(testing_support::waitFor([&] { return shared->slowStarted.load(); }));
  realClock().afterFunc(1ms, [shared] { shared->laterFired = true; });
  EXPECT_TRUE(testing_support::waitFor([&] { return shared->laterFired.load(); }, 2s));
  shared->release.set_value();
}

size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The engine keeps a 30 s deadline on every call: 200,000 of them ended
// long before they were due must leave resident memory where it was.
TEST(RealClockTest, endedTimeOutsLeaveNoMemoryBehind) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer holds freed memory back on purpose";
#endif
  size_t before = residentBytes();
  for (int i = 0; i < 200000; ++i) {
    auto call = withTimeout(Context::background(), 30s);
    if (i % 2 == 0) call.cancel();  // the rest are dropped unended
  }
  size_t after = residentBytes();
  // 4 MiB over 200,000 calls is about 21 bytes each, too little to hide a timer left behind per
  // call.
  EXPECT_LT(after, before + 4 * 1024 * 1024) << "grew by " << (after - before) / 1024 << " KiB";
}

TEST(TickerTest, ticksOnFakeClockAndDropsWhenFull) {
  FakeClock clock;
  Ticker ticker(clock, 30s);
  clock.advance(30s);
  clock.advance(30s);
  clock.advance(30s);
  EXPECT_TRUE(ticker.chan().tryRecv().has_value());
  EXPECT_FALSE(ticker.chan().tryRecv().has_value());
  ticker.stop();
  clock.advance(60s);
  EXPECT_FALSE(ticker.chan().tryRecv().has_value());
}

TEST(TickerTest, afterSendsOnce) {
  FakeClock clock;
  auto ch = after(clock, 5s);
  clock.advance(4s);
  EXPECT_FALSE(ch->tryRecv().has_value());
  clock.advance(1s);
  // The value sent is the clock's time at firing, and 4 s plus 1 s lands exactly on the due time.
  EXPECT_EQ(*ch->tryRecv(), clock.now());
}

}  // namespace
}  // namespace base
