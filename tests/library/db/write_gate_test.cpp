/*
 * Runs WriteGate with competing threads to check that it admits one holder at a time, ends a wait
 * on cancellation or at a deadline, and hands over on release. A successful acquire yields a hold,
 * which gives the gate back through release() or when it goes out of scope; the loops depend on
 * the latter.
 */
#include "library/db/write_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "library/db/sqlite_error.h"

namespace db {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A deadline is a point in time, so the span starts counting at this call.
WriteGate::Deadline in(std::chrono::milliseconds d) { return SteadyClock::now() + d; }

TEST(WriteGateTest, holdersTakeTurnsWithoutOverlap) {
  WriteGate gate;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  // Deliberately not atomic: the gate alone must order the increments, and a lost one shows as a
  // total below 32000.
  int64_t counter = 0;
  {
    // Leaving the block joins all the threads, so the totals are read after the last increment.
    std::vector<std::jthread> writers;
    for (int t = 0; t < 16; ++t) {
      writers.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
          auto hold = gate.acquire(base::Context::background(), in(30s));
          ASSERT_TRUE(hold.has_value());
          // fetch_add returns the count before it, so anything but 0 means another holder is
          // inside.
          if (inside.fetch_add(1) != 0) ++overlaps;
          ++counter;
          inside.fetch_sub(1);
        }
      });
    }
  }
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counter, 16 * 2000);
}

TEST(WriteGateTest, aWaiterEndsWithItsContextOrAtItsDeadline) {
  WriteGate gate;
  auto held = gate.acquire(base::Context::background(), in(1s));
  ASSERT_TRUE(held.has_value());

  auto start = SteadyClock::now();
  auto late = gate.acquire(base::Context::background(), in(100ms));
  ASSERT_FALSE(late.has_value());
  EXPECT_TRUE(base::as<SqliteError>(late.error()));
  EXPECT_GE(SteadyClock::now() - start, 100ms);

  auto [ctx, cancel] = base::withCancel(base::Context::background());
  std::jthread canceller([cancel = cancel] {
    std::this_thread::sleep_for(50ms);
    cancel();
  });
  start = SteadyClock::now();
  // The deadline is 30 s off, so a return within 1 s must come from the cancellation at 50 ms.
  auto cancelled = gate.acquire(ctx, in(30s));
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(base::is(cancelled.error(), base::ErrCanceled));
  EXPECT_LT(SteadyClock::now() - start, 1s);
}

TEST(WriteGateTest, aReleaseLetsTheNextWriterIn) {
  WriteGate gate;
  auto held = gate.acquire(base::Context::background(), in(1s));
  std::atomic<bool> entered{false};
  std::jthread waiter([&] {
    auto hold = gate.acquire(base::Context::background(), in(30s));
    entered = hold.has_value();
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(entered.load());
  // held lives until the test ends, so without this call the join would last until the waiter's
  // deadline.
  held->release();
  waiter.join();
  EXPECT_TRUE(entered.load());
}

TEST(WriteGateTest, aWriterThatKeepsComingBackDoesNotStarveAnother) {
  WriteGate gate;
  std::atomic<bool> stop{false};
  std::jthread hog([&] {
    while (!stop) {
      auto hold = gate.acquire(base::Context::background(), in(30s));
      // The hold ends with each pass and the loop asks again at once, so a gate without turns
      // could keep readmitting the same thread.
      std::this_thread::sleep_for(20us);
    }
  });
  std::this_thread::sleep_for(20ms);
  auto start = SteadyClock::now();
  auto hold = gate.acquire(base::Context::background(), in(30s));
  auto waited = SteadyClock::now() - start;
  // Set before the assertion, because a failed one returns early and the hog's join would then
  // never finish.
  stop = true;
  ASSERT_TRUE(hold.has_value());
  EXPECT_LT(waited, 200ms);
}

}  // namespace
}  // namespace db
