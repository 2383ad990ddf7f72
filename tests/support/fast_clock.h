// A clock for tests that run the whole engine in real time: it tells the
// wall-clock time, but every wait on it (timers, sleeps, tickers) lasts
// `factor` times less. The engine's pauses between attempts, its idle
// back-offs and its periodic jobs then pass quickly while every time it
// stores or compares stays the real one, as the store's own clock sees it.
#pragma once

#include <algorithm>
#include <functional>

#include "base/clock.h"

namespace testing_support {

class FastClock final : public base::Clock {
 public:
  explicit FastClock(double factor) : factor_(std::max(1.0, factor)) {}

  base::TimePoint now() const override { return base::realClock().now(); }

  base::TimerHandle afterFunc(base::Duration delay, std::function<void()> fn) override {
    auto shortened = std::chrono::duration_cast<base::Duration>(delay / factor_);
    return base::realClock().afterFunc(shortened, std::move(fn));
  }

  double factor() const { return factor_; }

 private:
  const double factor_;
};

}  // namespace testing_support
