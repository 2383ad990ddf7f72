// The worker-slot limiter of the download and upload pools: a counting
// semaphore whose free slots are tokens in a bounded queue, resizable while
// slots are held.
//
// A resize never takes a slot from its holder. It puts a fresh queue in
// place holding only the slots nobody holds, and closes the old queue, which
// wakes every waiter to try again on the new one. After a shrink below the
// number of holders, a release gives no token back until the holders are
// fewer than the new size.
#pragma once

#include <memory>
#include <shared_mutex>

#include "base/log/logger.h"
#include "library/slots/slot_limiter.h"
#include "library/slots/token_queue.h"

namespace library {

class rateLimiter final : public SlotLimiter {
 public:
  // A limiter of `size` slots, or none (no limit) for a size below 1.
  [[nodiscard]] static std::shared_ptr<rateLimiter> make(int size, base::log::Logger logger);

  rateLimiter(int size, base::log::Logger logger);

  [[nodiscard]] base::Status acquire(const base::Context& ctx) override;
  void release() override;
  // `size` must be at least 1.
  void resize(int size);

  int GetSize() const;
  int GetAcquired() const;

 private:
  mutable std::shared_mutex mu_;
  std::shared_ptr<TokenQueue> tokens_;
  int size_ = 0;
  int acquired_ = 0;
  base::log::Logger log_;
};

// Size and held count of a limiter that may be absent (0 and 0 then).
inline int GetSize(const std::shared_ptr<rateLimiter>& limiter) { return limiter ? limiter->GetSize() : 0; }
inline int GetAcquired(const std::shared_ptr<rateLimiter>& limiter) {
  return limiter ? limiter->GetAcquired() : 0;
}

}  // namespace library
