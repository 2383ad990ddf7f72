/*
 * Runs a sampling thread from the constructor until the work completes or someone stops it. Each
 * tick makes runLoop() take a sample and hand it over on an unbuffered channel, so a slow receiver
 * delays the next sample. stop() and the destructor cancel the context that both the tick wait and
 * the send watch, then join the thread.
 */
#include "base/progress_ticker.h"

#include "base/select.h"
#include "base/ticker.h"

namespace base {

namespace {

constexpr Duration kLongestEstimate = std::chrono::hours(168);

}  // namespace

double ProgressSample::percent() const {
  // Tested before the total, so nothing done out of a total of zero gives 0, not 100.
  if (n == 0) return 0;
  if (n >= total) return 100;
  return 100 / (static_cast<double>(total) / static_cast<double>(n));
}

ProgressTicker::ProgressTicker(const Context& ctx, Clock& clock, const ByteCounter& counter,
                               std::int64_t total, Duration interval)
    : clock_(clock),
      counter_(counter),
      total_(total),
      started_(clock.now()),
      samples_(std::make_shared<Chan<ProgressSample>>(0)),
      ctx_(withCancel(ctx)),
      thread_([this, interval] { runLoop(interval); }) {}

ProgressTicker::~ProgressTicker() { stop(); }

void ProgressTicker::stop() {
  ctx_.cancel();
  // A thread cannot join itself, so a call made on the sampling thread only cancels.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void ProgressTicker::runLoop(Duration interval) {
  Ticker ticker(clock_, interval);
  for (;;) {
    bool ticked = false;
    Select()
        .recv<TimePoint>(ticker.chan(), [&](std::optional<TimePoint> t) { ticked = t.has_value(); })
        .done(ctx_.ctx, [] {})
        .wait();
    // When a tick and the cancellation are both ready, Select may pick the tick, so the context is
    // asked again before sampling.
    if (!ticked || ctx_.ctx.done()) break;
    ProgressSample sample = take();
    if (!samples_->send(ctx_.ctx, sample)) break;
    if (sample.complete()) break;
  }
  samples_->close();
}

ProgressSample ProgressTicker::take() const {
  ProgressSample s;
  s.n = counter_.n();
  s.atEnd = counter_.atEnd();
  s.total = total_;
  s.at = clock_.now();
  if (s.n > 0) {
    double done = static_cast<double>(s.n) / static_cast<double>(s.total);
    // Extrapolates at the average rate so far: 25 of 100 bytes after 10 s gives 40 s in all, so 30
    // s remain.
    double whole = static_cast<double>((s.at - started_).count()) / done;
    // Compared as a double before the cast, since a tiny share done can give a value too large for
    // the integer count.
    if (whole < static_cast<double>(kLongestEstimate.count())) {
      s.estimatedEnd = started_ + Duration(static_cast<Duration::rep>(whole));
      s.remaining = *s.estimatedEnd - s.at;
    }
  }
  return s;
}

}  // namespace base
