// The adaptive limiter of concurrent metadata fetches.
//
// YouTube answers too many requests from one machine with rate limits and
// bot checks. The limiter starts with 3 slots, grows by one after 10
// successes in a row (up to 5), and after 3 failures in a row, or at once on
// a failure that reads like rate limiting, shrinks by one (not below 1) and
// makes every metadata worker wait 30 s. Held slots are never taken back;
// unlike the worker-slot limiter, a release returns its token whenever the
// queue has room, and the back-off that comes with every shrink lets the
// surplus drain.
#pragma once

#include <memory>
#include <optional>
#include <shared_mutex>

#include "base/clock.h"
#include "base/log/logger.h"
#include "library/slots/slot_limiter.h"
#include "library/slots/token_queue.h"

namespace library {

inline constexpr int kMetadataInitialWorkers = 3;
inline constexpr int kMetadataMinWorkers = 1;
inline constexpr int kMetadataMaxWorkers = 5;
inline constexpr int kMetadataSuccessesToExpand = 10;
inline constexpr int kMetadataErrorsToBackoff = 3;
inline constexpr base::Duration kMetadataBackoff = std::chrono::seconds(30);

class metadataRateLimiter final : public SlotLimiter {
 public:
  // `clock` must outlive the limiter.
  metadataRateLimiter(base::Clock& clock, base::log::Logger logger);

  // Waits out a running back-off, then for a free slot.
  [[nodiscard]] base::Status acquire(const base::Context& ctx) override;
  void release() override;

  void RecordSuccess();
  void RecordError(const base::Error& err);

  int GetCurrentWorkers() const;
  bool IsInBackoff() const;
  // Never negative.
  base::Duration GetBackoffRemaining() const;

 private:
  // A change of the limit made under the lock, logged after it.
  struct PoolChange {
    int oldSize = 0;
    int newSize = 0;
  };

  // With the write lock held; nothing when the limit is at its bound.
  std::optional<PoolChange> changePoolLocked(int newSize);

  mutable std::shared_mutex mu_;
  int currentWorkers_ = kMetadataInitialWorkers;
  int consecutiveSuccess_ = 0;
  int consecutiveErrors_ = 0;
  base::TimePoint backoffUntil_{};
  std::shared_ptr<TokenQueue> tokens_;
  int acquired_ = 0;

  base::Clock& clock_;
  base::log::Logger log_;
};

// True when the error's text, in lower case, tells of rate limiting or a
// bot check.
bool isRateLimitError(const std::optional<base::Error>& err);

}  // namespace library
