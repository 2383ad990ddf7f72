// A clock that moves only when told to; for tests of time-driven behaviour.
#pragma once

#include <condition_variable>
#include <mutex>

#include "base/clock.h"
#include "base/timer_queue.h"

namespace base {

class FakeClock final : public Clock {
 public:
  // Starts at 2026-01-01 00:00:00 UTC unless told otherwise.
  FakeClock();
  explicit FakeClock(TimePoint start);

  TimePoint now() const override;
  TimerHandle afterFunc(Duration delay, std::function<void()> fn) override;

  // Moves time forward, firing due timers in order on the calling thread.
  // Timers that the callbacks add are fired too when they fall inside.
  void advance(Duration d);
  void set(TimePoint t);

  // Number of timers waiting to fire.
  size_t pendingTimers() const;

  // Blocks (in real time, at most `timeout`) until at least `n` timers are
  // waiting: the way a test knows that a task went to sleep on this clock.
  bool waitForTimers(size_t n, Duration timeout = std::chrono::seconds(5)) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  TimePoint now_;
  mutable detail::TimerQueue<TimePoint> timers_;
};

}  // namespace base
