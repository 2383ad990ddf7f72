// Shared state of one pending clock callback; clocks fire it, handles stop it.
#pragma once

#include <atomic>
#include <functional>

#include "base/clock.h"

namespace base {

struct TimerHandle::State {
  enum Phase : int { kPending, kFired, kStopped };

  explicit State(std::function<void()> callback) : fn(std::move(callback)) {}

  // Claims the call for the clock; false when it was stopped first.
  bool claim() {
    int expected = kPending;
    return phase.compare_exchange_strong(expected, kFired);
  }

  std::atomic<int> phase{kPending};
  std::function<void()> fn;
};

}  // namespace base
