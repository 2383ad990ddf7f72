/*
 * Decides whether an incoming video is already uploaded by looking up its YouTube id in a
 * RemoteList of the channel's uploads. NewVessorFilter gives that list a refresher that asks the
 * service and a codec that turns uploads into cache entries and back. Match then maps the status
 * it finds to a verdict.
 */
#include "library/intake/vessor_filter.h"

namespace library {
namespace {

apitypes::Upload uploadFromEntry(const FilterCacheEntry& entry) {
  apitypes::Upload upload;
  upload.VideoID = entry.VideoID;
  upload.Status = apitypes::UploadStatus(entry.Status);
  return upload;
}

// Id and status are all that the way back restores, so the failure reason stays empty.
FilterCacheEntry entryFromUpload(const apitypes::Upload& upload) {
  return {.VideoID = upload.VideoID, .Status = upload.Status.text(), .FailureReason = {}};
}

}  // namespace

base::Result<MatchResult> VessorFilter::Match(const IncomingVideo& video) {
  auto upload = data_->has(video.YoutubeID);
  if (!upload) return MatchResult(kProceed);
  // Tested ahead of the general verdict, since every other status counts as already synced.
  if (upload->Status == apitypes::UploadStatusResync) {
    logger_.debug("resync prescribed", {{"youtube_id", video.YoutubeID}, {"result", kStopProceed}});
    return MatchResult(kStopProceed);
  }
  return MatchResult(kVerdictSyncedByZentrisync);
}

base::Result<std::shared_ptr<VessorFilter>> NewVessorFilter(base::Context ctx, vclient::Client client,
                                                            std::string channelID, base::Duration timeout,
                                                            std::shared_ptr<FilterCache> cache,
                                                            base::Clock& clock, base::log::Logger logger) {
  // Captures by value, because the list keeps the refresher after this function has returned.
  auto refresher = [ctx, client, channelID, timeout]() -> base::Result<std::vector<apitypes::Upload>> {
    auto [callCtx, cancel] = base::withTimeout(ctx, timeout);
    auto uploads = client.ListUploads(callCtx, channelID);
    cancel();
    if (!uploads) return base::fail(uploads.error());
    return uploads->List();
  };
  RemoteList<apitypes::Upload>::Codec codec{kFilterSourceVessor, uploadFromEntry, entryFromUpload};
  // The refresher holds its own copy of channelID, so it can be moved here; logger is not moved,
  // as the filter still takes it below.
  auto data = RemoteList<apitypes::Upload>::create(std::move(refresher), std::move(cache),
                                                   std::move(channelID), std::move(codec), clock, logger);
  if (!data) return base::fail(data.error());
  return std::shared_ptr<VessorFilter>(new VessorFilter(std::move(*data), std::move(logger)));
}

}  // namespace library
