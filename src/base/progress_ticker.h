// Samples a byte counter at a fixed interval and estimates the time left.
//
// Every interval the ticker reads the counter's position N and sends a
// sample on its channel, waiting until it is received. It stops, closing
// the channel, after delivering a sample in which N reached the total or
// the counter had hit the end of its input, and at once when its context
// ends or it is stopped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "base/chan.h"
#include "base/clock.h"
#include "base/context.h"

namespace base {

// What the ticker samples: a reader's running count of bytes.
class ByteCounter {
 public:
  virtual ~ByteCounter() = default;
  virtual std::int64_t n() const = 0;
  // True when the last read hit the end of the input.
  virtual bool atEnd() const = 0;
};

struct ProgressSample {
  std::int64_t n = 0;
  std::int64_t total = 0;
  bool atEnd = false;
  TimePoint at;
  // Present when N > 0 and the whole run, extrapolated from the time since
  // the start, takes less than 168 hours.
  std::optional<TimePoint> estimatedEnd;
  std::optional<Duration> remaining;  // estimatedEnd - at

  // 0 for nothing done, 100 once N reached the total.
  double percent() const;
  bool complete() const { return n >= total || atEnd; }
};

class ProgressTicker {
 public:
  // Starts at once; the clock and the counter must outlive the ticker.
  ProgressTicker(const Context& ctx, Clock& clock, const ByteCounter& counter, std::int64_t total,
                 Duration interval);
  // Stops and joins the sampling thread.
  ~ProgressTicker();
  ProgressTicker(const ProgressTicker&) = delete;
  ProgressTicker& operator=(const ProgressTicker&) = delete;

  // Samples in order; closed once the ticker has stopped.
  Chan<ProgressSample>& samples() { return *samples_; }
  void stop();

 private:
  void runLoop(Duration interval);
  ProgressSample take() const;

  Clock& clock_;
  const ByteCounter& counter_;
  const std::int64_t total_;
  const TimePoint started_;
  std::shared_ptr<Chan<ProgressSample>> samples_;
  CancelableContext ctx_;
  std::jthread thread_;
};

}  // namespace base
