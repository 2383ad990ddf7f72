#include "library/slots/rate_limiter.h"

#include <algorithm>
#include <cassert>
#include <mutex>

namespace library {

std::shared_ptr<rateLimiter> rateLimiter::make(int size, base::log::Logger logger) {
  if (size < 1) return nullptr;
  return std::make_shared<rateLimiter>(size, std::move(logger));
}

rateLimiter::rateLimiter(int size, base::log::Logger logger)
    : tokens_(filledTokenQueue(size, size)), size_(size), log_(std::move(logger)) {
  assert(size >= 1 && "a limiter needs at least one slot; use make() for none");
}

base::Status rateLimiter::acquire(const base::Context& ctx) {
  if (auto taken = takeToken(ctx, mu_, tokens_, log_, "rate limiter channel closed during acquire, retrying");
      !taken) {
    return taken;
  }
  std::unique_lock lock(mu_);
  ++acquired_;
  return base::ok();
}

void rateLimiter::release() {
  enum class Outcome { returned, kept, dropped, unheld } outcome;
  {
    std::unique_lock lock(mu_);
    if (acquired_ <= 0) {
      outcome = Outcome::unheld;
    } else {
      --acquired_;
      if (acquired_ >= size_) {
        outcome = Outcome::kept;
      } else {
        outcome = tokens_->trySend(std::monostate{}) ? Outcome::returned : Outcome::dropped;
      }
    }
  }
  if (outcome == Outcome::unheld) log_.warn("rate limiter release called with no acquired tokens");
  if (outcome == Outcome::dropped) {
    log_.debug("rate limiter token discarded: bucket is full (expected in dynamic mode)");
  }
}

void rateLimiter::resize(int size) {
  assert(size >= 1 && "a limiter cannot be resized to no slots");
  size = std::max(size, 1);
  int oldSize = 0;
  int held = 0;
  int available = 0;
  std::shared_ptr<TokenQueue> replaced;
  {
    std::unique_lock lock(mu_);
    if (size == size_) return;
    oldSize = size_;
    held = acquired_;
    available = std::max(0, size - acquired_);
    replaced = std::exchange(tokens_, filledTokenQueue(size, available));
    size_ = size;
  }
  // The new queue is in place, so every waiter woken here finds it.
  replaced->close();
  log_.debug(
      "rate limiter resized",
      {{"old_size", oldSize}, {"new_size", size}, {"acquired", held}, {"available_tokens", available}});
}

int rateLimiter::GetSize() const {
  std::shared_lock lock(mu_);
  return size_;
}

int rateLimiter::GetAcquired() const {
  std::shared_lock lock(mu_);
  return acquired_;
}

}  // namespace library
