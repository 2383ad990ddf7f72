// The user's actions on videos: retry one, skip one, cancel downloads, retry
// every failed video, and queue again the videos YouTube's cookie checks
// held back. They change statuses in the database directly and never wait
// for a worker, except for the one whose video is taken back from it.
#include "library/engine/video_actions.h"

#include <array>
#include <set>
#include <span>

#include "base/strings.h"
#include "library/db/sqlite_error.h"
#include "library/db/video_status.h"
#include "library/engine/library.h"
#include "library/slots/skip_kind.h"

namespace library {

namespace {

constexpr std::array<std::string_view, 4> kCookieBlockedReasons{
    "turning on cookies is recommended",
    "sign in to confirm you",
    "sign in to confirm your age",
    "confirm your age",
};

// What RequeueFailedVideos takes when it is given no statuses.
const std::vector<int64_t> kFailedStatuses{db::kStatusDownloadFailed, db::kStatusMetadataFailed,
                                           db::kStatusUploadFailed};

const std::vector<int64_t> kCookieBlockableStatuses{db::kStatusRejected, db::kStatusMetadataFailed,
                                                    db::kStatusDownloadFailed};

// Statements with one placeholder per video stay well below SQLite's
// limit of bound values.
constexpr size_t kTransitionChunk = 400;

const base::Error ErrSkipInProgress{"cannot skip while in progress"};
const base::Error ErrWorkStillStopping{"cannot requeue while the video's running work is still stopping"};

bool isWorkingStatus(int64_t status) {
  return status == db::kStatusRetrievingMetadata || status == db::kStatusDownloading ||
         status == db::kStatusUploading;
}

bool isDownloadingStatus(int64_t status) { return status >= db::kStatusDownloading && status <= 22; }

bool isDeadlineFailure(const queries::Video& video) {
  return video.StatusID == db::kStatusUploadFailed &&
         base::toLowerAscii(video.FailureReason).find("context deadline exceeded") != std::string::npos;
}

base::log::Value idList(const std::vector<int64_t>& ids) {
  std::vector<std::string> texts;
  texts.reserve(ids.size());
  for (int64_t id : ids) texts.push_back(std::to_string(id));
  return texts;
}

}  // namespace

bool isCookieBlockedSkipKind(std::string_view skipKind) {
  std::string kind = base::toLowerAscii(base::trimSpace(skipKind));
  return kind == kSkipAgeGated || kind == kSkipBotCheck;
}

bool isCookieBlockedFailureReason(std::string_view reason) {
  std::string text = base::toLowerAscii(base::trimSpace(reason));
  if (text.empty()) return false;
  for (std::string_view words : kCookieBlockedReasons) {
    if (text.find(words) != std::string::npos) return true;
  }
  return false;
}

base::Status Library::RequeueVideo(int64_t videoID) {
  auto read = withDBValue(*this, [&](const base::Context& ctx, const queries::Queries& q) {
    return q.GetVideoByID(ctx, videoID);
  });
  if (!read) return base::fail(read.error());
  const queries::Video& video = *read;

  // A worker that holds the video lets go of it before it is queued, so no
  // second worker picks it while the first still works on it.
  if (!takeVideoBackFromWorker(videoID, timeouts_.DB)) return base::fail(ErrWorkStillStopping);

  if (isDeadlineFailure(video)) {
    // The upload may have arrived after all.
    base::log::Logger log = log_.with({{"video_id", video.ID}, {"youtube_id", video.YoutubeID}});
    auto repaired = tryMarkTimedOutUploadAsUploaded(video, log);
    if (!repaired) {
      log.warn("failed to reconcile timed-out upload before requeue", {{"err", repaired.error()}});
    } else if (*repaired) {
      return base::ok();
    }
  }

  std::optional<base::Error> resetFailure;
  (void)withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    // The override lets a video the user released pass the duplicate check
    // of its next metadata pass. Both writes are best effort: the move to
    // queued below clears the skip fields again.
    if (video.SkipKind == kSkipDuplicate || video.SkipKind == kSkipDuplicatePendingReview) {
      (void)q.SetVideoDedupOverride(ctx, videoID);
    }
    (void)q.ClearVideoSkipFields(ctx, videoID);
    if (auto reset = q.ResetRetryCount(ctx, videoID); !reset) resetFailure = reset.error();
    return base::ok();
  });
  if (resetFailure) {
    log_.warn("failed to reset retry count", {{"video_id", videoID}, {"err", *resetFailure}});
  }
  return transitionVideoStatus(videoID, db::kStatusQueued, "");
}

base::Status Library::SkipVideo(int64_t videoID) {
  auto status = getVideoStatus(videoID);
  if (!status) return base::fail(status.error());
  if (isWorkingStatus(*status)) return base::fail(ErrSkipInProgress);
  return setVideoSkipped(videoID, kSkipUser, base::Duration::zero(), "Skipped by user");
}

base::Status Library::CancelDownloads(const std::vector<int64_t>& videoIDs) {
  if (videoIDs.empty()) return base::ok();
  size_t cancelled = 0;
  base::Status run = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    std::set<int64_t> seen;
    for (int64_t id : videoIDs) {
      if (id <= 0 || !seen.insert(id).second) continue;
      auto video = q.GetVideoByID(ctx, id);
      if (!video && base::is(video.error(), db::ErrNoRows)) continue;
      if (!video) return base::fail(video.error());
      if (!isDownloadingStatus(video->StatusID)) continue;
      if (auto skipped =
              q.SetVideoSkipped(ctx, {std::string(kSkipUser), std::nullopt, "Cancelled by user", id});
          !skipped) {
        return skipped;
      }
      ++cancelled;
    }
    return base::ok();
  });
  // Also after a failure part-way: a cancelled video whose download went on
  // would end up downloaded after all.
  if (cancelled > 0) InterruptDownloads();
  return run;
}

base::Status Library::RequeueFailedVideos(const std::vector<int64_t>& statusIDs) {
  const std::vector<int64_t>& statuses = statusIDs.empty() ? kFailedStatuses : statusIDs;
  std::vector<int64_t> ids;
  std::vector<std::pair<int64_t, base::Error>> resetFailures;
  std::optional<base::Error> moveFailure;
  base::Status run = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto videos = q.GetVideosByStatusesAsc(ctx, statuses);
    if (!videos) return base::fail(videos.error());
    for (const queries::Video& video : *videos) {
      if (auto reset = q.ResetRetryCount(ctx, video.ID); !reset)
        resetFailures.emplace_back(video.ID, reset.error());
      ids.push_back(video.ID);
    }
    std::span<const int64_t> all(ids);
    for (size_t start = 0; start < all.size(); start += kTransitionChunk) {
      auto chunk = all.subspan(start, std::min(kTransitionChunk, all.size() - start));
      auto moved = q.TransitionVideosStatuses(
          ctx, {db::kStatusQueued, "", 0.0, std::vector<int64_t>(chunk.begin(), chunk.end())});
      if (!moved) {
        moveFailure = moved.error();
        return base::fail(base::wrap(moved.error(), "failed to transition videos"));
      }
    }
    return base::ok();
  });
  for (const auto& [id, err] : resetFailures) {
    log_.warn("failed to reset retry count", {{"video_id", id}, {"err", err}});
  }
  if (moveFailure)
    log_.error("failed to transition videos", {{"err", *moveFailure}, {"video_ids", idList(ids)}});
  if (!run) return run;
  log_.info("re-queued videos", {{"video_ids", idList(ids)}});
  return base::ok();
}

base::Result<int64_t> Library::RequeueCookieBlockedVideos() {
  std::vector<int64_t> blocked;
  base::Status read = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto videos = q.GetVideosByStatusesAsc(ctx, kCookieBlockableStatuses);
    if (!videos) return base::fail(videos.error());
    for (const queries::Video& video : *videos) {
      if (isCookieBlockedSkipKind(video.SkipKind) || isCookieBlockedFailureReason(video.FailureReason)) {
        blocked.push_back(video.ID);
      }
    }
    return base::ok();
  });
  if (!read) return base::fail(read.error());
  if (blocked.empty()) return 0;

  base::CancelableContext requeue = base::withTimeout(stop_.ctx, timeouts_.DB);
  base::Status queued = requeueSkippedVideoIDs(requeue.ctx, blocked);
  requeue.cancel();
  if (!queued) return base::fail(queued.error());
  wakeChannelPoll();
  return static_cast<int64_t>(blocked.size());
}

}  // namespace library
