#include "library/slots/slot_limiter.h"

namespace library {

Slot& Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    release();
    limiter_ = std::move(other.limiter_);
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

base::Result<Slot> Slot::acquire(std::shared_ptr<SlotLimiter> limiter, const base::Context& ctx) {
  if (limiter) {
    if (auto taken = limiter->acquire(ctx); !taken) return base::fail(taken.error());
  }
  Slot slot;
  slot.limiter_ = std::move(limiter);
  slot.held_ = true;
  return slot;
}

void Slot::release() {
  if (!held_) return;
  held_ = false;
  if (limiter_) limiter_->release();
  limiter_.reset();
}

}  // namespace library
