// A clock on which every wait is over at once, so retry loops with
// back-offs run at full speed under the fuzzer.
#pragma once

#include "base/clock.h"

namespace fuzz {

class InstantClock final : public base::Clock {
 public:
  base::TimePoint now() const override { return base::TimePoint{} + std::chrono::hours(24 * 365 * 56); }
  base::TimerHandle afterFunc(base::Duration, std::function<void()> fn) override {
    fn();
    return {};
  }
};

}  // namespace fuzz
