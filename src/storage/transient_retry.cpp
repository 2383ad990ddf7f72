/*
 * Turns a retry number into a wait; the clamp keeps the shift valid, and retry 5's 32 s becomes 30
 * s.
 */
#include "storage/transient_retry.h"

#include <algorithm>
#include <chrono>

namespace storage::detail {

using namespace std::chrono_literals;

base::Duration uploadBackoff(int retry) {
  constexpr base::Duration kFirst = 2s;
  constexpr base::Duration kMost = 30s;
  return std::min<base::Duration>(kFirst * (int64_t{1} << std::clamp(retry - 1, 0, 5)), kMost);
}

}  // namespace storage::detail
