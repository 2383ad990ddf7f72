// The clock: current time and timers, injected wherever time decides
// behaviour so tests can move time by hand (see fake_clock.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "base/error.h"

namespace base {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::system_clock::time_point;

class Context;

// A pending call of a clock. Stopping it prevents the call when it has not
// started yet; it never waits for a call that is already running, so the
// callback must own (or weakly reference) whatever it touches.
class TimerHandle {
 public:
  TimerHandle() = default;
  // True when this stopped the call before it started.
  bool stop() const;
  bool pending() const;

  struct State;
  explicit TimerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

class Clock {
 public:
  virtual ~Clock() = default;

  virtual TimePoint now() const = 0;

  // Calls `fn` once, on a thread of the clock, after `delay`. Callbacks must
  // be short and must not block: they share the clock's thread.
  virtual TimerHandle afterFunc(Duration delay, std::function<void()> fn) = 0;

  // Sleeps for `delay` or until `ctx` ends; returns the context's error when
  // it ended first.
  [[nodiscard]] Status sleep(const Context& ctx, Duration delay);

  Duration since(TimePoint t) const { return now() - t; }
};

// The process-wide clock of the real world.
Clock& realClock();

// Sleeps on the real clock; false when `ctx` ended first.
bool wait(const Context& ctx, Duration delay);

}  // namespace base
