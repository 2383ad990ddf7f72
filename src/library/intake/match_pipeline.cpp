/*
 * Asks the filters in the order they were appended until one decides, and passes a cache reset on
 * to those that support it.
 */
#include "library/intake/match_pipeline.h"

namespace library {

base::Error pipelineCancelled(const base::Context& stopCtx) {
  return base::wrap(stopCtx.err().value_or(base::ErrCanceled), "context already cancelled");
}

base::Result<MatchResult> MatchPipeline::ApplyAll(const IncomingVideo& video) const {
  for (const auto& matcher : matchers_) {
    if (stopCtx_.done()) return base::fail(pipelineCancelled(stopCtx_));
    auto verdict = matcher->Match(video);
    if (!verdict) return verdict;
    // Leaves the loop for the common return, so callers see plain "proceed" and never
    // "stop_proceed".
    if (*verdict == kStopProceed) break;
    if (*verdict != kProceed) return verdict;
  }
  return MatchResult(kProceed);
}

void MatchPipeline::ClearCaches() const {
  for (const auto& matcher : matchers_) {
    // The cast gives null for a filter that is no CacheResetter, which is then passed over.
    if (auto* resetter = dynamic_cast<CacheResetter*>(matcher.get())) resetter->ClearCache();
  }
}

}  // namespace library
