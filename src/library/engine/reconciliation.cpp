#include "library/engine/reconciliation.h"

#include <fmt/format.h>

#include "library/db/sqlite_error.h"
#include "library/db/video_status.h"
#include "library/engine/library.h"
#include "library/intake/channel_repo.h"
#include "library/intake/filter_cache.h"
#include "library/intake/vessor_service.h"
#include "vclient/api_error.h"

namespace library {

int uploadStatusRank(const apitypes::UploadStatus& status) {
  const auto& order = apitypes::kUploadStatusesInWorkflowOrder;
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == status) return static_cast<int>(i) + 1;
  }
  return 0;
}

bool isPresentUploadStatus(const apitypes::UploadStatus& status) {
  return status == apitypes::UploadStatusReceived || status == apitypes::UploadStatusSynchronizing ||
         status == apitypes::UploadStatusSynchronized || status == apitypes::UploadStatusProcessed;
}

RemoteUploadIndex indexUploads(const std::vector<apitypes::Upload>& uploads) {
  RemoteUploadIndex index;
  std::map<std::string, int> bestRank;
  for (const apitypes::Upload& upload : uploads) {
    int rank = uploadStatusRank(upload.Status);
    auto [at, first] = bestRank.try_emplace(upload.VideoID, rank);
    if (first || rank >= at->second) {
      at->second = rank;
      index.bestStatus[upload.VideoID] = upload.Status.text();
    }
    if (isPresentUploadStatus(upload.Status)) index.present.insert(upload.VideoID);
  }
  return index;
}

std::string describeVessorListUploadsError(const base::Error& err) {
  const auto* api = base::as<vclient::APIError>(err);
  if (!api) return "reconcile uploads: failed to list uploads";
  switch (api->StatusCode) {
    case 400:
      return "reconcile uploads: failed to list uploads (bad request)";
    case 401:
      return "reconcile uploads: failed to list uploads (unauthorized)";
    case 403:
      return "reconcile uploads: failed to list uploads (forbidden)";
    case 404:
      return "reconcile uploads: failed to list uploads (not found)";
    default:
      return fmt::format("reconcile uploads: failed to list uploads (status {})", api->StatusCode);
  }
}

namespace {

// Back to the queue with no reason, progress or skip fields.
queries::TransitionVideoStatusParams backToQueue(int64_t videoID) {
  return {
      .StatusID = db::kStatusQueued, .FailureReason = "", .ProgressPercentage = std::nullopt, .ID = videoID};
}

}  // namespace

bool Library::shouldRunPeriodicReconcileUploads(base::TimePoint now) {
  std::lock_guard lock(reconcileUploadsMu_);
  // The zero time is checked first: subtracting it would overflow.
  if (base::isZero(lastReconcileUploadsAttempt_) ||
      now - lastReconcileUploadsAttempt_ >= kReconcileUploadsInterval) {
    lastReconcileUploadsAttempt_ = now;
    return true;
  }
  return false;
}

void Library::markReconcileUploadsAttempt(base::TimePoint at) {
  std::lock_guard lock(reconcileUploadsMu_);
  lastReconcileUploadsAttempt_ = at;
}

// One run over every channel: the engine's services and the run's counters.
class UploadReconciler {
 public:
  explicit UploadReconciler(Library& lib) : lib_(lib), log_(lib.log_) {}

  base::Status run();

 private:
  void reconcileChannel(const queries::Channel& channel, const std::vector<queries::Video>& uploaded);
  // The local videos queued again for the service's "resync" requests.
  std::set<int64_t> requeueResyncRequests(const std::vector<apitypes::Upload>& uploads);
  void warmFilterCache(const std::string& channelYoutubeID, const std::vector<apitypes::Upload>& uploads);
  void requeueMissingUploads(const std::vector<queries::Video>& uploaded,
                             const std::vector<apitypes::Upload>& uploads, const std::set<int64_t>& resynced);
  void logSummary() const;

  Library& lib_;
  base::log::Logger log_;
  int64_t resyncCount_ = 0;
  int64_t verifyCount_ = 0;
  int64_t listFailures_ = 0;
  int64_t resyncFailures_ = 0;
  int64_t verifyFailures_ = 0;
};

base::Status Library::reconcileUploads() { return UploadReconciler(*this).run(); }

base::Status UploadReconciler::run() {
  auto channels = lib_.channels_->GetAllChannels();
  if (!channels) return base::fail(base::wrap(channels.error(), "can't get channels"));
  if (channels->empty()) return base::ok();

  std::map<int64_t, std::vector<queries::Video>> uploadedByChannel;
  auto read = lib_.withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto videos = q.GetVideosByStatusAsc(ctx, db::kStatusUploaded);
    if (!videos) return base::fail(videos.error());
    for (queries::Video& video : *videos) uploadedByChannel[video.ChannelID].push_back(std::move(video));
    return base::ok();
  });
  if (!read) return base::fail(base::wrap(read.error(), "can't get uploaded videos"));

  static const std::vector<queries::Video> kNone;
  for (const queries::Channel& channel : *channels) {
    // Without a token the service cannot be asked, so nothing of the
    // channel is judged.
    if (channel.AccessToken.empty()) continue;
    auto uploaded = uploadedByChannel.find(channel.ID);
    reconcileChannel(channel, uploaded == uploadedByChannel.end() ? kNone : uploaded->second);
  }
  logSummary();
  return base::ok();
}

void UploadReconciler::reconcileChannel(const queries::Channel& channel,
                                        const std::vector<queries::Video>& uploaded) {
  base::CancelableContext call = base::withTimeout(lib_.stop_.ctx, lib_.timeouts_.IAPI);
  auto listing = lib_.vessor_->ListUploads(call.ctx, channel.YoutubeID, channel.AccessToken);
  call.cancel();
  if (!listing) {
    log_.warn(describeVessorListUploadsError(listing.error()),
              {{"channel", channel.YoutubeID}, {"err", listing.error()}});
    ++listFailures_;
    return;
  }
  const std::vector<apitypes::Upload>& uploads = listing->List();
  std::set<int64_t> resynced = requeueResyncRequests(uploads);
  warmFilterCache(channel.YoutubeID, uploads);
  if (!uploaded.empty()) requeueMissingUploads(uploaded, uploads, resynced);
}

std::set<int64_t> UploadReconciler::requeueResyncRequests(const std::vector<apitypes::Upload>& uploads) {
  std::set<int64_t> resynced;
  for (const apitypes::Upload& upload : uploads) {
    if (upload.Status != apitypes::UploadStatusResync) continue;
    base::log::Logger log = log_.with({{"video_id", upload.VideoID}});
    std::optional<int64_t> requeued;
    std::string previousRemoteID;
    auto done = lib_.withTx([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
      requeued.reset();
      auto video = q.GetVideoByYoutubeID(ctx, upload.VideoID);
      if (!video) return base::is(video.error(), db::ErrNoRows) ? base::ok() : base::fail(video.error());
      // From scratch: the old upload and the files it was made of are
      // not to be reused.
      if (auto moved = q.TransitionVideoStatus(ctx, backToQueue(video->ID)); !moved) {
        return moved;
      }
      if (auto cleared = q.SaveVideoRemoteID(ctx, {.RemoteID = "", .ID = video->ID}); !cleared)
        return cleared;
      if (auto deleted = q.DeleteFilesByVideoID(ctx, video->ID); !deleted) return deleted;
      previousRemoteID = video->RemoteID;
      requeued = video->ID;
      return base::ok();
    });
    if (!done) {
      log.error("reconcile uploads: failed to re-queue video for resync", {{"err", done.error()}});
      ++resyncFailures_;
    } else if (requeued) {
      resynced.insert(*requeued);
      ++resyncCount_;
      if (previousRemoteID.empty()) {
        log.info("video re-queued for resync");
      } else {
        log.info("video re-queued for resync", {{"cleared_remote_id", previousRemoteID}});
      }
    } else {
      log.debug("reconcile uploads: resync requested for unknown local video, skipping");
    }
  }
  return resynced;
}

void UploadReconciler::warmFilterCache(const std::string& channelYoutubeID,
                                       const std::vector<apitypes::Upload>& uploads) {
  if (!lib_.filterCache_) return;
  std::vector<FilterCacheEntry> entries;
  entries.reserve(uploads.size());
  for (const apitypes::Upload& upload : uploads) {
    entries.push_back({.VideoID = upload.VideoID, .Status = upload.Status.text(), .FailureReason = ""});
  }
  if (auto saved = lib_.filterCache_->save(kFilterSourceVessor, channelYoutubeID, entries); !saved) {
    log_.warn("reconcile uploads: failed to warm filter cache",
              {{"channel", channelYoutubeID}, {"err", saved.error()}});
  }
}

void UploadReconciler::requeueMissingUploads(const std::vector<queries::Video>& uploaded,
                                             const std::vector<apitypes::Upload>& uploads,
                                             const std::set<int64_t>& resynced) {
  RemoteUploadIndex remote = indexUploads(uploads);
  for (const queries::Video& video : uploaded) {
    if (resynced.contains(video.ID) || remote.present.contains(video.YoutubeID)) continue;
    auto best = remote.bestStatus.find(video.YoutubeID);
    log_.warn("reconcile uploads: local uploaded video missing from remote, re-queuing",
              {{"youtube_id", video.YoutubeID},
               {"remote_status", best == remote.bestStatus.end() ? std::string("missing") : best->second}});
    // The files stay: the video only needs to be sent again.
    auto done = lib_.withTx([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
      if (auto moved = q.TransitionVideoStatus(ctx, backToQueue(video.ID)); !moved) {
        return moved;
      }
      return q.SaveVideoRemoteID(ctx, {.RemoteID = "", .ID = video.ID});
    });
    if (!done) {
      log_.error("reconcile uploads: failed to re-queue video",
                 {{"youtube_id", video.YoutubeID}, {"err", done.error()}});
      ++verifyFailures_;
    } else {
      ++verifyCount_;
    }
  }
}

void UploadReconciler::logSummary() const {
  if (resyncCount_ > 0 || verifyCount_ > 0) {
    log_.info("reconcile uploads: re-queued videos for reprocessing",
              {{"resync_count", resyncCount_},
               {"verify_count", verifyCount_},
               {"total_count", resyncCount_ + verifyCount_}});
  }
  if (resyncFailures_ > 0 || verifyFailures_ > 0) {
    log_.warn("reconcile uploads completed with partial failures", {{"list_failures", listFailures_},
                                                                    {"resync_failures", resyncFailures_},
                                                                    {"verify_failures", verifyFailures_}});
  } else if (listFailures_ > 0) {
    log_.info("reconcile uploads completed with list failures", {{"list_failures", listFailures_}});
  }
}

}  // namespace library
