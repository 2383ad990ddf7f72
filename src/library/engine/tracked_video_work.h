// The running work of one video that the engine tracks, so that pausing,
// disabling a channel and resuming know which videos are being worked on.
#pragma once

#include <functional>
#include <utility>

#include "base/context.h"

namespace library {

class TrackedVideoWork {
 public:
  TrackedVideoWork(base::Context ctx, std::function<void()> end)
      : ctx_(std::move(ctx)), end_(std::move(end)) {}
  ~TrackedVideoWork() { end(); }
  TrackedVideoWork(TrackedVideoWork&& other) noexcept
      : ctx_(std::move(other.ctx_)), end_(std::exchange(other.end_, nullptr)) {}
  TrackedVideoWork& operator=(TrackedVideoWork&&) = delete;
  TrackedVideoWork(const TrackedVideoWork&) = delete;
  TrackedVideoWork& operator=(const TrackedVideoWork&) = delete;

  // The signal the stage runs under; it ends when the work is cancelled,
  // and at the latest with end().
  const base::Context& ctx() const { return ctx_; }

  // Stops tracking (unless a newer run of the same video took over) and
  // cancels the signal. Only the first call does anything.
  void end() {
    if (auto fn = std::exchange(end_, nullptr)) fn();
  }

 private:
  base::Context ctx_;
  std::function<void()> end_;
};

}  // namespace library
