// The outcome of one operation running in a task of its own, delivered as a
// stream of events: any number of "progress" events, then exactly one final
// "result" or "error" event, which also closes the stream.
//
// The producer owns the stream and shares it with the consumer. Every send
// waits for room or for the end of the operation's Context, so no sender
// waits past it; sends that race with the closing never fail the sender.
// The final event is never lost: a consumer that drains the stream sees
// exactly one "result" or "error" event, and nothing after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/chan.h"
#include "base/context.h"
#include "base/error.h"

namespace async {

enum class EventType { kProgress, kResult, kError };

// "progress", "result", "error".
std::string_view name(EventType type);

struct ProgressInfo {
  double Percentage = 0;  // the fraction done, from 0 to 1
  int64_t UploadedBytes = 0;
  int64_t TotalBytes = 0;
};

template <typename T>
struct Event {
  EventType Type = EventType::kProgress;
  std::shared_ptr<const ProgressInfo> Progress;  // "progress" events only
  std::shared_ptr<const T> Value;                // "result" events only
  std::optional<base::Error> Error;              // "error" events only
};

template <typename T>
class Result {
 public:
  Result(base::Context ctx, size_t capacity) : ctx_(std::move(ctx)), ch_(capacity) {}
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  static std::shared_ptr<Result> make(base::Context ctx, size_t capacity) {
    return std::make_shared<Result>(std::move(ctx), capacity);
  }

  // For receiving only; closed after the final event.
  base::Chan<Event<T>>& Events() { return ch_; }

  // False when the event was not taken: the Context ended or the stream is
  // already closed.
  bool SendProgressWithBytes(double fraction, int64_t done, int64_t total) {
    Event<T> event;
    event.Type = EventType::kProgress;
    event.Progress = std::make_shared<const ProgressInfo>(ProgressInfo{fraction, done, total});
    return ch_.send(ctx_, std::move(event)).has_value();
  }
  bool SendProgress(double fraction) { return SendProgressWithBytes(fraction, 0, 0); }

  // The final value, which closes the stream. It waits for room while the
  // Context is live; once the Context has ended it takes the place of queued
  // progress events instead, so a consumer that comes late still learns how
  // the operation ended. Only the first final send of a stream has an effect.
  void SendValue(T value) {
    Event<T> event;
    event.Type = EventType::kResult;
    event.Value = std::make_shared<const T>(std::move(value));
    sendFinal(std::move(event));
  }
  void SendError(base::Error err) {
    Event<T> event;
    event.Type = EventType::kError;
    event.Error = std::move(err);
    sendFinal(std::move(event));
  }

  // Drains the stream: the first error event's error, or none once the
  // stream closes without one.
  [[nodiscard]] base::Status Wait() {
    for (;;) {
      std::optional<Event<T>> event = ch_.recv();
      if (!event) return base::ok();
      if (event->Type == EventType::kError && event->Error) return base::fail(*event->Error);
    }
  }

 private:
  void sendFinal(Event<T> event) {
    if (finalClaimed_.exchange(true)) return;
    (void)ch_.sendLastAndClose(ctx_, std::move(event),
                               [](const Event<T>& queued) { return queued.Type == EventType::kProgress; });
  }

  base::Context ctx_;
  base::Chan<Event<T>> ch_;
  std::atomic<bool> finalClaimed_{false};
};

}  // namespace async
