#include "base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "base/fake_clock.h"
#include "base/ticker.h"
#include "support/wait_for.h"

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(FakeClockTest, firesTimersInOrderAsTimeAdvances) {
  FakeClock clock;
  std::vector<int> fired;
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
  std::function<void()> again = [&] {
    if (++count < 5) clock.afterFunc(1s, again);
  };
  clock.afterFunc(1s, again);
  clock.advance(10s);
  EXPECT_EQ(count, 5);
}

TEST(RealClockTest, afterFuncFires) {
  std::atomic<bool> fired{false};
  realClock().afterFunc(5ms, [&] { fired = true; });
  EXPECT_TRUE(testing_support::waitFor([&] { return fired.load(); }));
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
  EXPECT_EQ(*ch->tryRecv(), clock.now());
}

}  // namespace
}  // namespace base
