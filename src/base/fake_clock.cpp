/*
 * Keeps a queue of timers against a time that moves only through advance and set. afterFunc queues
 * a callback at the current time plus its delay; advance pops due timers one at a time, moves now_
 * to each and runs it. One mutex guards both the time and the queue.
 */
#include "base/fake_clock.h"

#include <algorithm>

#include "base/timer_state.h"

namespace base {

namespace {
constexpr auto kDefaultStart = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1};
}

FakeClock::FakeClock() : FakeClock(TimePoint(kDefaultStart)) {}

FakeClock::FakeClock(TimePoint start) : now_(start) {}

TimePoint FakeClock::now() const {
  std::lock_guard lock(mu_);
  return now_;
}

TimerHandle FakeClock::afterFunc(Duration delay, std::function<void()> fn) {
  auto state = std::make_shared<TimerHandle::State>(std::move(fn));
  {
    std::lock_guard lock(mu_);
    timers_.push(now_ + delay, state);
  }
  changed_.notify_all();
  return TimerHandle(state);
}

void FakeClock::advance(Duration d) {
  TimePoint target;
  {
    std::lock_guard lock(mu_);
    target = now_ + d;
  }
  // The lock is dropped before each callback, so a callback may use this clock without deadlock.
  // From time 0 with advance(10), a timer at 4 that adds another with delay 3 gets it queued at 7,
  // and this same loop fires it.
  for (;;) {
    std::shared_ptr<TimerHandle::State> next;
    {
      std::lock_guard lock(mu_);
      auto due = timers_.popDue(target);
      if (!due) {
        now_ = std::max(now_, target);
        break;
      }
      // A timer queued with a negative delay is already past; max keeps it from turning time back.
      now_ = std::max(now_, due->at);
      next = std::move(due->state);
    }
    if (next->claim()) {
      next->fn();
      next->fn = nullptr;
    }
  }
  changed_.notify_all();
}

void FakeClock::set(TimePoint t) {
  Duration forward;
  {
    std::lock_guard lock(mu_);
    // Going back only changes the time: nothing fires, and queued timers keep their absolute
    // times.
    if (t <= now_) {
      now_ = t;
      return;
    }
    forward = t - now_;
  }
  advance(forward);
}

size_t FakeClock::pendingTimers() const {
  std::lock_guard lock(mu_);
  return timers_.pending();
}

bool FakeClock::waitForTimers(size_t n, Duration timeout) const {
  std::unique_lock lock(mu_);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (timers_.pending() >= n) return true;
    // Stopped timers do not notify, so poll now and then as well.
    if (changed_.wait_until(
            lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5))) ==
            std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= deadline) {
      return timers_.pending() >= n;
    }
  }
}

}  // namespace base
