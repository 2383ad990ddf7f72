/*
 * Turns clock callbacks into sends on one-slot channels. Callbacks hold weak pointers, so a
 * pending one keeps neither a channel nor a ticker's state alive. Each tick sends the time and
 * schedules the next one under the state's mutex, which stopping and resetting take too.
 */
#include "base/ticker.h"

#include <cassert>

namespace base {

std::shared_ptr<Chan<TimePoint>> after(Clock& clock, Duration delay) {
  auto ch = std::make_shared<Chan<TimePoint>>(1);
  std::weak_ptr<Chan<TimePoint>> weak = ch;
  // The clock is captured by reference and must outlive the callback; when the caller has dropped
  // the channel, nothing is sent.
  clock.afterFunc(delay, [weak, &clock] {
    if (auto c = weak.lock()) c->trySend(clock.now());
  });
  return ch;
}

struct Ticker::State {
  Clock& clock;
  std::weak_ptr<Chan<TimePoint>> ticks;
  std::mutex mu;
  Duration interval;
  // Raised by each reset. A callback that was already waiting for the lock carries the old number
  // and returns, so two chains of ticks never run side by side.
  uint64_t generation = 0;
  bool stopped = false;
  TimerHandle timer;

  State(Clock& c, std::weak_ptr<Chan<TimePoint>> t, Duration i)
      : clock(c), ticks(std::move(t)), interval(i) {}

  // Called with `mu` held, since it replaces the timer and reads the interval.
  static void schedule(const std::shared_ptr<State>& self, uint64_t generation) {
    std::weak_ptr<State> weak = self;
    self->timer = self->clock.afterFunc(self->interval, [weak, generation] {
      auto state = weak.lock();
      if (!state) return;
      std::lock_guard lock(state->mu);
      if (state->stopped || state->generation != generation) return;
      if (auto ch = state->ticks.lock()) ch->trySend(state->clock.now());
      schedule(state, generation);
    });
  }
};

Ticker::Ticker(Clock& clock, Duration interval)
    : ticks_(std::make_shared<Chan<TimePoint>>(1)), state_(std::make_shared<State>(clock, ticks_, interval)) {
  assert(interval > Duration::zero() && "a ticker needs a positive interval");
  std::lock_guard lock(state_->mu);
  State::schedule(state_, state_->generation);
}

Ticker::~Ticker() { stop(); }

void Ticker::stop() {
  std::lock_guard lock(state_->mu);
  state_->stopped = true;
  state_->timer.stop();
}

void Ticker::reset(Duration interval) {
  assert(interval > Duration::zero() && "a ticker needs a positive interval");
  std::lock_guard lock(state_->mu);
  state_->timer.stop();
  state_->stopped = false;
  state_->interval = interval;
  State::schedule(state_, ++state_->generation);
}

}  // namespace base
