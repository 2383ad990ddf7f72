// Holds back a video that looks like a claim already on the channel's
// platform channel ("duplicate of: ..."), unless the user declared it no
// duplicate or nothing is known to compare (no title and no duration).
#pragma once

#include <vector>

#include "library/db/queries/models.h"
#include "library/intake/video_matcher.h"

namespace library {

class DeduplicationFilter final : public VideoMatcher {
 public:
  // The channel's stored claims, newest release first (the first of equal
  // scores wins).
  explicit DeduplicationFilter(std::vector<queries::ZentriClaim> claims) : claims_(std::move(claims)) {}

  [[nodiscard]] base::Result<MatchResult> Match(const IncomingVideo& video) override;

 private:
  const std::vector<queries::ZentriClaim> claims_;
};

}  // namespace library
