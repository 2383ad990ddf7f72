/*
 * Tests duration before date, so a video failing both is reported as too short; with a minimum of
 * 60, 60 seconds is rejected and 61 passes, while a publication time equal to the cut-off passes.
 */
#include "library/intake/media_filter.h"

namespace library {

base::Result<MatchResult> MediaFilter::Match(const IncomingVideo& video) {
  if (video.Duration > 0 && video.Duration <= minDurationSec_) return videoTooShortVerdict(video.Duration);
  if (!base::isZero(video.PublishedAt) && !base::isZero(cutoffDate_) && cutoffDate_ > video.PublishedAt) {
    return beforeCutoffVerdict(cutoffDate_, video.PublishedAt);
  }
  return MatchResult(kProceed);
}

}  // namespace library
