/*
 * Holds back videos the remote service reports as published and lets the rest through. Match looks
 * each video up in a RemoteList, which is given a refresher that asks the service and a codec that
 * converts its videos to and from cache entries. NewIAPIFilter wires these together and yields a
 * filter only if the list could be created.
 */
#include "library/intake/iapi_filter.h"

namespace library {
namespace {

iaping::SyncedVideo syncedVideoFromEntry(const FilterCacheEntry& entry) {
  iaping::SyncedVideo video;
  video.VideoID = entry.VideoID;
  video.Status = entry.Status;
  video.FailureReason = entry.FailureReason;
  return video;
}

FilterCacheEntry entryFromSyncedVideo(const iaping::SyncedVideo& video) {
  // The cache has no absent reason: a missing one is stored as empty text and comes back as a
  // present but empty string. Match treats both alike.
  return {
      .VideoID = video.VideoID, .Status = video.Status, .FailureReason = video.FailureReason.value_or("")};
}

}  // namespace

base::Result<MatchResult> IAPIFilter::Match(const IncomingVideo& video) {
  auto synced = data_->has(video.YoutubeID);
  if (!synced) return MatchResult(kProceed);
  if (synced->Status == "published") return MatchResult(kVerdictSyncedRemotely);
  std::string reason = synced->FailureReason.value_or("");
  // A remote failure does not block the video, and neither does an unknown status; the two differ
  // only in what is logged.
  if (synced->Status == "failed") {
    logger_.debug("video failed remotely",
                  {{"youtube_id", video.YoutubeID}, {"result", kProceed}, {"remote_reason", reason}});
  } else {
    logger_.debug("unknown remote video status", {{"youtube_id", video.YoutubeID},
                                                  {"result", kProceed},
                                                  {"status", synced->Status},
                                                  {"remote_reason", reason}});
  }
  return MatchResult(kProceed);
}

base::Result<std::shared_ptr<IAPIFilter>> NewIAPIFilter(base::Context ctx, iaping::Client client,
                                                        std::string channelID, base::Duration timeout,
                                                        std::shared_ptr<FilterCache> cache,
                                                        base::Clock& clock, base::log::Logger logger) {
  // Captures by value, so the refresher stays valid after this function returns. The time-out is
  // started inside, giving each request its full span instead of one counted from construction.
  auto refresher = [ctx, client, channelID, timeout]() -> base::Result<std::vector<iaping::SyncedVideo>> {
    auto [callCtx, cancel] = base::withTimeout(ctx, timeout);
    auto videos = client.SyncedVideos(callCtx, {.ChannelYoutubeID = channelID, .Limit = kSyncedVideosLimit});
    cancel();
    return videos;
  };
  RemoteList<iaping::SyncedVideo>::Codec codec{kFilterSourceIAPI, syncedVideoFromEntry, entryFromSyncedVideo};
  // channelID may be moved here only because the refresher already holds its own copy; the logger
  // is copied, as the filter still needs it below.
  auto data = RemoteList<iaping::SyncedVideo>::create(std::move(refresher), std::move(cache),
                                                      std::move(channelID), std::move(codec), clock, logger);
  if (!data) return base::fail(data.error());
  return std::shared_ptr<IAPIFilter>(new IAPIFilter(std::move(*data), std::move(logger)));
}

}  // namespace library
