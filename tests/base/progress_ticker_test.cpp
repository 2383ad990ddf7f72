/*
 * Drives ProgressTicker with a fake clock and a counter set by hand, so that the samples follow
 * from the steps of the test and not from real time. A tick waits for the ticker's timer, moves
 * the clock by the interval and receives one sample from the channel. A channel that closes with
 * no further sample is the sign that the ticker has stopped, whether through the total, the end of
 * input, its context or stop().
 */
#include "base/progress_ticker.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>

#include "base/fake_clock.h"
#include "support/wait_for.h"

namespace base {
namespace {

using namespace std::chrono_literals;

// The fields are atomic so that a test can set them while the ticker reads them from another
// thread.
class FakeCounter final : public ByteCounter {
 public:
  std::int64_t n() const override { return n_; }
  bool atEnd() const override { return atEnd_; }
  void set(std::int64_t n, bool atEnd = false) {
    n_ = n;
    atEnd_ = atEnd;
  }

 private:
  std::atomic<std::int64_t> n_{0};
  std::atomic<bool> atEnd_{false};
};

class ProgressTickerTest : public ::testing::Test {
 protected:
  // Moves the clock one interval on and receives the sample it caused.
  ProgressSample tick(ProgressTicker& ticker) {
    // The timer has to be pending before the clock moves. Otherwise the step would fire nothing
    // and recv would wait for a sample that never comes.
    EXPECT_TRUE(clock.waitForTimers(1));
    clock.advance(500ms);
    Result<ProgressSample> s = ticker.samples().recv(Context::background());
    EXPECT_TRUE(s.has_value());
    return s ? *s : ProgressSample{};
  }
  // A sample still in the channel would make this false, so it proves both that the channel is
  // closed and that nothing was left in it.
  bool closesWithoutSample(ProgressTicker& ticker) {
    Result<ProgressSample> s = ticker.samples().recv(Context::background());
    return !s && is(s.error(), ErrChanClosed);
  }

  FakeClock clock;
  FakeCounter counter;
  // Has to stay below clock, because members are initialized in order of declaration and this one
  // reads the clock.
  TimePoint start = clock.now();
};

TEST_F(ProgressTickerTest, samplesEveryIntervalWithEstimate) {
  ProgressTicker ticker(Context::background(), clock, counter, 1000, 500ms);
  ProgressSample first = tick(ticker);
  EXPECT_EQ(first.n, 0);
  EXPECT_EQ(first.total, 1000);
  EXPECT_EQ(first.at, start + 500ms);
  // With no bytes counted yet there is no rate to project from, so both estimates stay empty.
  EXPECT_FALSE(first.estimatedEnd);
  EXPECT_FALSE(first.remaining);
  EXPECT_EQ(first.percent(), 0);

  counter.set(250);
  ProgressSample second = tick(ticker);
  EXPECT_EQ(second.n, 250);
  // A quarter done after one second: four seconds in all, three to go.
  ASSERT_TRUE(second.estimatedEnd);
  EXPECT_EQ(*second.estimatedEnd, start + 4s);
  EXPECT_EQ(*second.remaining, 3s);
  EXPECT_EQ(second.percent(), 25);
  EXPECT_FALSE(second.complete());
}

TEST_F(ProgressTickerTest, stopsAfterTheSampleThatReachesTheTotal) {
  ProgressTicker ticker(Context::background(), clock, counter, 1000, 500ms);
  counter.set(1000);
  ProgressSample last = tick(ticker);
  EXPECT_TRUE(last.complete());
  EXPECT_EQ(last.percent(), 100);
  ASSERT_TRUE(last.remaining);
  EXPECT_EQ(*last.remaining, 0s);
  EXPECT_TRUE(closesWithoutSample(ticker));
  // A stopped ticker must not leave a timer behind on the clock. This is polled because it may
  // happen a moment after the channel closes.
  EXPECT_TRUE(testing_support::waitFor([&] { return clock.pendingTimers() == 0; }));
}

TEST_F(ProgressTickerTest, stopsAfterTheSampleThatSawTheEndOfInput) {
  ProgressTicker ticker(Context::background(), clock, counter, 1000, 500ms);
  // 600 of 1000 is short of the total, so the end of input alone has to stop the ticker.
  counter.set(600, true);
  ProgressSample last = tick(ticker);
  EXPECT_EQ(last.n, 600);
  EXPECT_TRUE(last.atEnd);
  EXPECT_TRUE(closesWithoutSample(ticker));
}

TEST_F(ProgressTickerTest, noEstimateWhenTheWholeRunWouldTake168HoursOrMore) {
  constexpr std::int64_t kTotal = 1'000'000'000'000;
  ProgressTicker ticker(Context::background(), clock, counter, kTotal, 500ms);
  // After 0.5 s: the whole run would take 604,800.2 s, just over 168 hours.
  counter.set(826'719);
  ProgressSample over = tick(ticker);
  EXPECT_FALSE(over.estimatedEnd);
  EXPECT_FALSE(over.remaining);
  // After 1 s: 604,799.7 s, just under.
  counter.set(1'653'440);
  ProgressSample under = tick(ticker);
  ASSERT_TRUE(under.estimatedEnd);
  EXPECT_LT(*under.estimatedEnd - start, 168h);
  EXPECT_GT(*under.estimatedEnd - start, 168h - 1s);
  EXPECT_EQ(*under.remaining, *under.estimatedEnd - (start + 1s));
}

TEST_F(ProgressTickerTest, endedContextStopsAtOnceEvenWhileASampleWaits) {
  auto [ctx, cancel] = withCancel(Context::background());
  ProgressTicker ticker(ctx, clock, counter, 1000, 500ms);
  ASSERT_TRUE(clock.waitForTimers(1));
  clock.advance(500ms);  // a sample now waits for a receiver
  cancel();
  // Waits for the close before receiving, since an earlier recv could still take the waiting
  // sample.
  EXPECT_TRUE(testing_support::waitFor([&] { return ticker.samples().closed(); }));
  EXPECT_TRUE(closesWithoutSample(ticker));

  // Stopping before the first tick closes the channel as well.
  ProgressTicker idle(Context::background(), clock, counter, 1000, 500ms);
  idle.stop();
  EXPECT_TRUE(closesWithoutSample(idle));
}

TEST(ProgressSampleTest, percentIsOneHundredOverTheRatio) {
  ProgressSample s;
  s.n = 1;
  s.total = 3;
  EXPECT_EQ(fmt::format("{:.2f}", s.percent()), "33.33");
  s.n = 2;
  EXPECT_EQ(fmt::format("{:.2f}", s.percent()), "66.67");
  // 5 of 3 would be about 167 percent; the result is capped at 100.
  s.n = 5;
  EXPECT_EQ(s.percent(), 100);
}

}  // namespace
}  // namespace base
