// An input limited to a number of bytes per second, the limit asked anew on
// every read so a change takes effect at once.
//
// Time runs in one-second windows with nothing carried from one window to
// the next, so an idle second allows no burst later. Within a window the
// allowance grows in sixteenths of the limit, so the bytes of a second are
// spread over it: an upload of N seconds' worth of data takes N seconds
// instead of N - 1.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "base/clock.h"
#include "base/reader.h"

namespace storage {

class ThrottledReadSeeker final : public base::SeekableReader {
 public:
  // The limit in MB/s (1 MB = 1,048,576 bytes); 0 or less means unlimited.
  using RateProvider = std::function<double()>;

  // `rate` in bytes per second is used only without a provider.
  ThrottledReadSeeker(base::SeekableReader& rs, int64_t rate, RateProvider rateProvider,
                      base::Clock& clock = base::realClock());

  [[nodiscard]] base::Result<size_t> read(std::span<std::byte> buffer) override;
  // Leaves the window as it is.
  [[nodiscard]] base::Result<int64_t> seek(int64_t offset, base::Whence whence) override;

  // The input underneath, for passes over a local file that no network limit
  // should slow down (the checksum before an upload). Not to be used while
  // a transfer reads through this object.
  base::SeekableReader& unthrottled() { return rs_; }

  // The limit in bytes per second, 0 for none; a larger limit than the
  // arithmetic of a window can hold is clamped to kMaxRateBytes.
  int64_t currentRateBytes() const;

  static constexpr int kSlices = 16;
  static constexpr int64_t kMaxRateBytes = INT64_MAX / kSlices;

 private:
  base::SeekableReader& rs_;
  base::Clock& clock_;
  std::mutex mu_;
  const int64_t rate_;
  const RateProvider rateProvider_;
  base::TimePoint windowStart_;
  int64_t windowBytes_ = 0;
};

}  // namespace storage
