/*
 * Compares the incoming video with the stored claims and holds it back when the best score reaches
 * kDuplicateThreshold; a score exactly on the threshold counts.
 */
#include "library/intake/deduplication_filter.h"

#include "library/dedup/match_score.h"

namespace library {

base::Result<MatchResult> DeduplicationFilter::Match(const IncomingVideo& video) {
  if (video.DedupOverride || claims_.empty() || (video.Title.empty() && video.Duration == 0)) {
    return MatchResult(kProceed);
  }
  BestMatch best = findBestMatch(video, claims_);
  if (best.claim && best.score >= kDuplicateThreshold) return duplicateVerdict(best.claim->Title, best.score);
  return MatchResult(kProceed);
}

}  // namespace library
