/*
 * Paces metadata fetches with a queue of tokens whose size follows the reported outcomes. A worker
 * brackets its fetch with acquire, which sits out a back-off and then takes a token, and release,
 * which puts it back. RecordSuccess and RecordError keep two opposed streaks and change the limit
 * through changePoolLocked, which replaces the queue and closes the old one so that its waiters
 * move over. The mutable state is guarded by mu_, and the recorders log after dropping it.
 */
#include "library/slots/metadata_rate_limiter.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>

#include "base/context.h"
#include "base/strings.h"

namespace library {

metadataRateLimiter::metadataRateLimiter(base::Clock& clock, base::log::Logger logger)
    : tokens_(filledTokenQueue(kMetadataInitialWorkers, kMetadataInitialWorkers)),
      clock_(clock),
      log_(std::move(logger)) {}

base::Status metadataRateLimiter::acquire(const base::Context& ctx) {
  base::TimePoint until;
  {
    // Only the deadline is read under the lock; sleeping with it held would block release and the
    // recorders.
    std::shared_lock lock(mu_);
    until = backoffUntil_;
  }
  if (base::Duration left = until - clock_.now(); left > base::Duration::zero()) {
    log_.debug("metadata rate limiter: waiting for backoff", {{"duration", left}});
    // A cancelled wait ends before a token is taken, so the caller has nothing to release.
    if (auto waited = clock_.sleep(ctx, left); !waited) return waited;
  }
  if (auto taken =
          takeToken(ctx, mu_, tokens_, log_, "metadata rate limiter channel closed during acquire, retrying");
      !taken) {
    return taken;
  }
  std::unique_lock lock(mu_);
  // Counted once the token is in hand, so a failed wait leaves the count alone.
  ++acquired_;
  return base::ok();
}

void metadataRateLimiter::release() {
  bool returned = false;
  {
    std::unique_lock lock(mu_);
    // Kept from going negative, or the next resize would put more tokens than slots into the new
    // queue.
    acquired_ = std::max(0, acquired_ - 1);
    returned = tokens_->trySend(std::monostate{});
  }
  if (!returned) log_.debug("metadata rate limiter token discarded: bucket is full");
}

std::optional<metadataRateLimiter::PoolChange> metadataRateLimiter::changePoolLocked(int newSize) {
  newSize = std::clamp(newSize, kMetadataMinWorkers, kMetadataMaxWorkers);
  if (newSize == currentWorkers_) return std::nullopt;
  // The new queue starts with only the slots that nobody holds. With 3 held, growing from 3 to 4
  // gives 1 token, and shrinking from 3 to 2 gives none; if those three are then released with no
  // acquire between, two tokens fit and the third is discarded.
  std::shared_ptr<TokenQueue> replaced =
      std::exchange(tokens_, filledTokenQueue(newSize, std::max(0, newSize - acquired_)));
  PoolChange change{currentWorkers_, newSize};
  currentWorkers_ = newSize;
  // The new queue is in place, so the waiters this wakes find it.
  replaced->close();
  return change;
}

void metadataRateLimiter::RecordSuccess() {
  std::optional<PoolChange> expanded;
  {
    std::unique_lock lock(mu_);
    ++consecutiveSuccess_;
    consecutiveErrors_ = 0;
    // At the maximum the streak just keeps rising, until an error resets it.
    if (consecutiveSuccess_ >= kMetadataSuccessesToExpand && currentWorkers_ < kMetadataMaxWorkers) {
      expanded = changePoolLocked(currentWorkers_ + 1);
      consecutiveSuccess_ = 0;
    }
  }
  if (expanded) {
    log_.info("metadata rate limiter: expanded pool",
              {{"old_size", expanded->oldSize}, {"new_size", expanded->newSize}});
  }
}

void metadataRateLimiter::RecordError(const base::Error& err) {
  bool rateLimited = isRateLimitError(err);
  bool backoff = false;
  std::optional<PoolChange> contracted;
  base::TimePoint until;
  int workers = 0;
  {
    std::unique_lock lock(mu_);
    ++consecutiveErrors_;
    consecutiveSuccess_ = 0;
    // An ordinary failure must be the third in a row; one that reads like rate limiting acts at
    // once.
    if (consecutiveErrors_ >= kMetadataErrorsToBackoff || rateLimited) {
      if (currentWorkers_ > kMetadataMinWorkers) contracted = changePoolLocked(currentWorkers_ - 1);
      // Set even at the minimum size, where only the wait is left; a trigger during a back-off
      // restarts the 30 s.
      backoffUntil_ = clock_.now() + kMetadataBackoff;
      consecutiveErrors_ = 0;
      backoff = true;
      // Copied out so that the log below reports this change without the lock.
      until = backoffUntil_;
      workers = currentWorkers_;
    }
  }
  if (contracted) {
    log_.info("metadata rate limiter: contracted pool",
              {{"old_size", contracted->oldSize}, {"new_size", contracted->newSize}});
  }
  if (backoff) {
    log_.warn("metadata rate limiter: backoff triggered",
              {{"until", until}, {"workers", workers}, {"is_rate_limit", rateLimited}});
  }
}

int metadataRateLimiter::GetCurrentWorkers() const {
  std::shared_lock lock(mu_);
  return currentWorkers_;
}

bool metadataRateLimiter::IsInBackoff() const {
  std::shared_lock lock(mu_);
  return clock_.now() < backoffUntil_;
}

base::Duration metadataRateLimiter::GetBackoffRemaining() const {
  std::shared_lock lock(mu_);
  return std::max(base::Duration::zero(), backoffUntil_ - clock_.now());
}

bool isRateLimitError(const std::optional<base::Error>& err) {
  if (!err) return false;
  // Must be in lower case, as they are sought in lowered text: "HTTP Error 429: Too Many Requests"
  // matches by its number and by its words.
  static constexpr std::array<std::string_view, 5> kSigns = {
      "429", "rate limit", "too many requests", "confirm you're not a bot", "sign in to confirm"};
  std::string text = base::toLowerAscii(err->text());
  return std::any_of(kSigns.begin(), kSigns.end(),
                     [&](std::string_view sign) { return text.find(sign) != std::string::npos; });
}

}  // namespace library
