// Timers and tickers as channels, so they can take part in a Select.
#pragma once

#include <memory>
#include <mutex>

#include "base/chan.h"
#include "base/clock.h"

namespace base {

// A channel that receives the time once, after `delay`.
std::shared_ptr<Chan<TimePoint>> after(Clock& clock, Duration delay);

// Sends the time every `interval` (which must be positive) on a one-slot
// channel; a tick that finds the slot full is dropped, so a slow reader
// never sees a burst.
class Ticker {
 public:
  Ticker(Clock& clock, Duration interval);
  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  Chan<TimePoint>& chan() { return *ticks_; }
  void stop();
  // Restarts the period from now.
  void reset(Duration interval);

 private:
  struct State;
  std::shared_ptr<Chan<TimePoint>> ticks_;
  std::shared_ptr<State> state_;
};

}  // namespace base
