// What a worker takes before it works on a video and gives back afterwards.
//
// Two limiters serve the engine's workers: the resizable worker-slot limiter
// of the download and upload pools (rate_limiter.h) and the adaptive limiter
// of the metadata pool (metadata_rate_limiter.h). Both hand out slots from a
// queue of tokens and never take a slot back from its holder.
#pragma once

#include <memory>

#include "base/context.h"
#include "base/error.h"

namespace library {

class SlotLimiter {
 public:
  virtual ~SlotLimiter() = default;

  // Waits for a free slot; the context's error when it ends first.
  [[nodiscard]] virtual base::Status acquire(const base::Context& ctx) = 0;
  // Gives one slot back.
  virtual void release() = 0;
};

// One held slot. It goes back to the limiter instance it was taken from,
// even when the engine has replaced that limiter meanwhile, exactly once:
// on release() or when the handle goes away. A slot of an absent limiter
// (no limit) holds nothing and gives nothing back.
class Slot {
 public:
  Slot() = default;
  ~Slot() { release(); }
  Slot(Slot&& other) noexcept : limiter_(std::move(other.limiter_)), held_(other.held_) {
    other.held_ = false;
  }
  Slot& operator=(Slot&& other) noexcept;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  // Takes a slot of `limiter`; a null limiter grants one at once.
  [[nodiscard]] static base::Result<Slot> acquire(std::shared_ptr<SlotLimiter> limiter,
                                                  const base::Context& ctx);

  void release();
  bool held() const { return held_; }

 private:
  std::shared_ptr<SlotLimiter> limiter_;
  bool held_ = false;
};

}  // namespace library
