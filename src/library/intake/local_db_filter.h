// Rejects a new video that the database already holds, and a stored video
// whose channel is disabled. Each lookup runs under the engine's database
// time-out counted from its stop signal; a database error cancels.
#pragma once

#include "base/clock.h"
#include "base/context.h"
#include "library/db/queries/queries.h"
#include "library/intake/video_matcher.h"

namespace library {

class LocalDBFilter final : public VideoMatcher {
 public:
  // The database under `queries` must outlive the filter.
  LocalDBFilter(base::Duration queryTimeout, base::Context stopCtx, queries::Queries queries)
      : queryTimeout_(queryTimeout), stopCtx_(std::move(stopCtx)), queries_(queries) {}

  [[nodiscard]] base::Result<MatchResult> Match(const IncomingVideo& video) override;

 private:
  [[nodiscard]] base::Result<MatchResult> matchNew(const IncomingVideo& video) const;
  [[nodiscard]] base::Result<MatchResult> matchStored(const IncomingVideo& video) const;

  base::Duration queryTimeout_;
  base::Context stopCtx_;
  queries::Queries queries_;
};

}  // namespace library
