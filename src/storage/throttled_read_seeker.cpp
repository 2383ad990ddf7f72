#include "storage/throttled_read_seeker.h"

#include <algorithm>
#include <chrono>

#include "base/context.h"

namespace storage {
namespace {

constexpr base::Duration kWindow = std::chrono::seconds(1);

}  // namespace

ThrottledReadSeeker::ThrottledReadSeeker(base::SeekableReader& rs, int64_t rate, RateProvider rateProvider,
                                         base::Clock& clock)
    : rs_(rs),
      clock_(clock),
      rate_(rate),
      rateProvider_(std::move(rateProvider)),
      windowStart_(clock.now()) {}

int64_t ThrottledReadSeeker::currentRateBytes() const {
  if (!rateProvider_) return std::min(rate_, kMaxRateBytes);
  double mbps = rateProvider_();
  if (!(mbps > 0)) return 0;  // NaN too
  // Beyond the clamp the conversion, and the allowance of a slice, would
  // overflow; no link comes near it.
  double bytes = mbps * 1024 * 1024;
  if (bytes >= static_cast<double>(kMaxRateBytes)) return kMaxRateBytes;
  return static_cast<int64_t>(bytes);
}

base::Result<size_t> ThrottledReadSeeker::read(std::span<std::byte> buffer) {
  if (currentRateBytes() <= 0) return rs_.read(buffer);
  constexpr base::Duration kSlice = kWindow / kSlices;
  for (;;) {
    std::unique_lock lock(mu_);
    int64_t limit = currentRateBytes();
    if (limit <= 0) {
      lock.unlock();
      return rs_.read(buffer);
    }
    base::TimePoint now = clock_.now();
    if (now < windowStart_ || now - windowStart_ >= 2 * kWindow) {
      windowStart_ = now;
      windowBytes_ = 0;
    } else if (now - windowStart_ >= kWindow) {
      // The next window starts where this one ended, not where a late
      // wake-up noticed it, so oversleeping costs no time.
      windowStart_ += kWindow;
      windowBytes_ = 0;
    }
    int64_t slice = std::min<int64_t>((now - windowStart_) / kSlice + 1, kSlices);
    int64_t allowed = limit * slice / kSlices;
    if (windowBytes_ < allowed) {
      size_t n = std::min(buffer.size(), static_cast<size_t>(allowed - windowBytes_));
      auto got = rs_.read(buffer.first(n));
      if (got) windowBytes_ += static_cast<int64_t>(*got);
      return got;
    }
    base::TimePoint wakeAt = windowStart_ + slice * kSlice;
    lock.unlock();
    // The limit has no Context of its own; a wait is at most one slice.
    (void)clock_.sleep(base::Context::background(), wakeAt - now);
  }
}

base::Result<int64_t> ThrottledReadSeeker::seek(int64_t offset, base::Whence whence) {
  std::lock_guard lock(mu_);
  return rs_.seek(offset, whence);
}

}  // namespace storage
