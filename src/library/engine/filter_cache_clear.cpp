// Forgetting every remote filter list, so that the next lookups fetch them
// afresh.
#include <vector>

#include "library/engine/library.h"
#include "library/intake/filter_cache.h"
#include "library/intake/match_pipeline.h"

namespace library {

base::Status Library::ClearFilterCache() {
  if (auto cleared = clearAllFilterCache(filterCache_); !cleared) return cleared;
  std::vector<std::shared_ptr<MatchPipeline>> pipelines;
  {
    std::shared_lock lock(videoPipelinesMu_);
    for (const auto& [channelID, pipeline] : videoPipelines_) pipelines.push_back(pipeline);
  }
  for (const auto& pipeline : pipelines) pipeline->ClearCaches();
  return base::ok();
}

}  // namespace library
