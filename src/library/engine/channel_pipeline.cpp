// The match pipeline of a channel: built once per channel on first use and
// shared by every task that handles one of its videos. Concurrent first
// uses share one build; a failed build is not kept, so the next use tries
// again. A drop (a new cut-off date, a change of the channel's
// de-duplication) makes the next use build anew.
#include <chrono>
#include <mutex>
#include <shared_mutex>

#include "base/strings.h"
#include "library/engine/library.h"
#include "library/intake/deduplication_filter.h"
#include "library/intake/iapi_filter.h"
#include "library/intake/iapi_service.h"
#include "library/intake/local_db_filter.h"
#include "library/intake/match_pipeline.h"
#include "library/intake/media_filter.h"
#include "library/intake/vessor_filter.h"
#include "library/intake/vessor_service.h"

namespace library {

namespace {

// Each refresh of a channel's list on the upload service.
constexpr base::Duration kUploadServiceListTimeout = std::chrono::seconds(60);

}  // namespace

base::Result<std::shared_ptr<MatchPipeline>> Library::getPipeline(const queries::Channel& channel) {
  if (auto hit = cachedPipeline(channel.YoutubeID)) return hit;
  auto outcome = pipelineFlight_.run(channel.YoutubeID, [&] { return buildAndKeepPipeline(channel); });
  return std::move(outcome.result);
}

std::shared_ptr<MatchPipeline> Library::cachedPipeline(const std::string& youtubeID) const {
  std::shared_lock lock(videoPipelinesMu_);
  auto it = videoPipelines_.find(youtubeID);
  return it == videoPipelines_.end() ? nullptr : it->second;
}

base::Result<std::shared_ptr<MatchPipeline>> Library::buildAndKeepPipeline(const queries::Channel& channel) {
  // Another caller's build may have finished since the first look.
  if (auto hit = cachedPipeline(channel.YoutubeID)) return hit;
  // The generation is read before the cut-off date: a new date moves the
  // generation on after it is stored, so a build that read the old date
  // finds the generation moved when it comes to keep its pipeline.
  uint64_t generation = 0;
  {
    std::shared_lock lock(videoPipelinesMu_);
    generation = videoPipelinesGeneration_;
  }
  auto built = buildPipeline(channel, CutoffDate());
  if (!built) return built;
  {
    std::unique_lock lock(videoPipelinesMu_);
    // Dropped while this build ran: the pipeline serves this caller only,
    // and the next one builds with the settings of now.
    if (generation != videoPipelinesGeneration_) return built;
    videoPipelines_[channel.YoutubeID] = *built;
  }
  log_.info("added pipeline for channel",
            {{"channel_youtube_id", channel.YoutubeID}, {"length", (*built)->matchers().size()}});
  return built;
}

base::Result<std::shared_ptr<MatchPipeline>> Library::buildPipeline(const queries::Channel& channel,
                                                                    base::TimePoint cutoff) {
  if (!queries_) return base::fail(ErrLibraryDBNotInitialized);
  auto pipeline = std::make_shared<MatchPipeline>(stop_.ctx);
  pipeline->Append(std::make_shared<LocalDBFilter>(timeouts_.DB, stop_.ctx, *queries_));
  pipeline->Append(std::make_shared<MediaFilter>(cutoff, 0));

  if (!base::trimSpace(channel.AccessToken).empty()) {
    // The list refreshes run from the stop signal, so that none of them
    // holds a worker (and the engine's shutdown) once the engine stops.
    auto vessor =
        NewVessorFilter(stop_.ctx, vessor_->ClientForChannel(channel.YoutubeID, channel.AccessToken),
                        channel.YoutubeID, kUploadServiceListTimeout, filterCache_, *clock_, log_);
    if (!vessor) return base::fail(vessor.error());
    pipeline->Append(*vessor);
    log_.debug("added vessor filter to the pipeline", {{"channel_youtube_id", channel.YoutubeID}});

    auto iapi = NewIAPIFilter(stop_.ctx, iapi_->ClientForToken(channel.AccessToken), channel.YoutubeID,
                              timeouts_.IAPI, filterCache_, *clock_, log_);
    if (!iapi) return base::fail(iapi.error());
    pipeline->Append(*iapi);
    log_.debug("added iapi filter to the pipeline", {{"channel_youtube_id", channel.YoutubeID}});
  }

  if (channel.DedupEnabled != 0) appendDeduplicationFilter(*pipeline, channel);
  return pipeline;
}

void Library::appendDeduplicationFilter(MatchPipeline& pipeline, const queries::Channel& channel) {
  std::vector<queries::ZentriClaim> claims;
  auto read = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto rows = q.GetZentriClaimsByChannelID(ctx, channel.ID);
    if (!rows) return base::fail(rows.error());
    claims = std::move(*rows);
    return base::ok();
  });
  if (!read) {
    log_.warn("failed to load zentri claims for dedup",
              {{"channel_youtube_id", channel.YoutubeID}, {"err", read.error()}});
    return;
  }
  if (claims.empty()) return;
  size_t count = claims.size();
  pipeline.Append(std::make_shared<DeduplicationFilter>(std::move(claims)));
  log_.debug("added deduplication filter", {{"channel_youtube_id", channel.YoutubeID}, {"claims", count}});
}

void Library::dropPipelines() {
  std::map<std::string, std::shared_ptr<MatchPipeline>> dropped;
  std::unique_lock lock(videoPipelinesMu_);
  ++videoPipelinesGeneration_;
  dropped.swap(videoPipelines_);
  lock.unlock();
}

void Library::dropPipeline(const std::string& youtubeID) {
  std::shared_ptr<MatchPipeline> dropped;
  std::unique_lock lock(videoPipelinesMu_);
  ++videoPipelinesGeneration_;
  if (auto it = videoPipelines_.find(youtubeID); it != videoPipelines_.end()) {
    dropped = std::move(it->second);
    videoPipelines_.erase(it);
  }
  lock.unlock();
}

}  // namespace library
