// Rejects videos too short for the minimum duration and videos published
// before the cut-off date. Unknown values (zero duration, zero times) never
// reject.
#pragma once

#include <cstdint>

#include "base/clock.h"
#include "base/time_text.h"
#include "library/intake/video_matcher.h"

namespace library {

class MediaFilter final : public VideoMatcher {
 public:
  MediaFilter(base::TimePoint cutoffDate, int64_t minDurationSec)
      : cutoffDate_(cutoffDate), minDurationSec_(minDurationSec) {}

  [[nodiscard]] base::Result<MatchResult> Match(const IncomingVideo& video) override;

 private:
  base::TimePoint cutoffDate_;  // base::kZeroTime: no cut-off
  int64_t minDurationSec_;      // 0: no minimum
};

}  // namespace library
