// The status changes of single videos, the re-queue of many skipped ones,
// and the failure event for the page.

#include <algorithm>
#include <span>

#include "base/strings.h"
#include "library/db/video_status.h"
#include "library/engine/failure_reason.h"
#include "library/engine/library.h"
#include "library/engine/video_statuses.h"

namespace library {

namespace {

// Bounds the number of placeholders in one statement, since the retry reset binds one per id. 1000
// ids go out as 400, 400 and 200.
constexpr size_t kRequeueChunk = 400;

}  // namespace

// The status is written first, so the retry count rises only for a change that was stored. Both
// writes run within one withDB call and share its context.
base::Status Library::transitionVideoStatus(int64_t videoID, int64_t statusID, const std::string& reason) {
  return withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    if (auto moved = q.TransitionVideoStatus(ctx, {statusID, reason, 0.0, videoID}); !moved) {
      return base::fail(base::wrap(moved.error(), "failed to transition video status"));
    }
    // Statuses that are not failures end here and leave the retry count as it is.
    if (!isFailureStatus(statusID)) return base::ok();
    // A lost retry count never fails the transition.
    if (auto counted = q.IncrementRetryCount(ctx, videoID); !counted) {
      log_.warn("failed to increment retry count", {{"video_id", videoID}, {"err", counted.error()}});
    }
    return base::ok();
  });
}

base::Status Library::setVideoSkipped(int64_t videoID, std::string_view kind, base::Duration recheckAfter,
                                      const std::string& reason) {
  std::optional<base::TimePoint> nextCheck;
  // A zero or negative delay stores no time for a next check; a positive one is counted from the
  // engine's clock.
  if (recheckAfter > base::Duration::zero()) nextCheck = clock_->now() + recheckAfter;
  return withDB([&](const base::Context& ctx, const queries::Queries& q) {
    return q.SetVideoSkipped(ctx, {std::string(kind), nextCheck, reason, videoID});
  });
}

base::Result<int64_t> Library::getVideoStatus(int64_t videoID) {
  int64_t status = 0;
  auto read = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto video = q.GetVideoByID(ctx, videoID);
    if (!video) return base::fail(video.error());
    // Carried out through the captured variable, because the callback can return only a status. If
    // the read fails, the initial 0 is never handed to the caller.
    status = video->StatusID;
    return base::ok();
  });
  if (!read) return base::fail(read.error());
  return status;
}

void Library::emitFailureProgress(int64_t statusID, const base::Error& err, const queries::Video& video) {
  std::string reason = compactFailureReason(err);
  // An event goes out only when the failure status matches a stage and that stage has a callback;
  // with another status nothing is sent.
  if (statusID == db::kStatusDownloadFailed && downloadProgressCallback_) {
    DownloadProgressEvent event;
    event.VideoID = video.ID;
    event.YoutubeID = video.YoutubeID;
    event.Status = "failed";
    event.FailureReason = reason;
    emitDownloadProgress(event);
  } else if (statusID == db::kStatusUploadFailed && uploadProgressCallback_) {
    UploadProgressEvent event;
    event.VideoID = video.ID;
    event.YoutubeID = video.YoutubeID;
    event.Status = "failed";
    event.FailureReason = reason;
    emitUploadProgress(event);
  }
}

// Works chunk by chunk and stops at the first failure without undoing anything: earlier chunks
// stay queued, and the current one may have its retry counts reset while its statuses are
// unchanged. An empty list succeeds, provided the database is set up.
base::Status Library::requeueSkippedVideoIDs(const base::Context& ctx, const std::vector<int64_t>& videoIDs) {
  if (!queries_) return base::fail(ErrLibraryDBNotInitialized);
  std::span<const int64_t> all(videoIDs);
  for (size_t start = 0; start < all.size(); start += kRequeueChunk) {
    std::span<const int64_t> chunk = all.subspan(start, std::min(kRequeueChunk, all.size() - start));
    std::vector<int64_t> ids(chunk.begin(), chunk.end());
    // The reset comes before the move to queued, so that no video is queued with its old retry
    // count. It also has to read the ids before the transition below takes them over by move.
    if (auto reset = bulkResetRetryCountByIDs(ctx, ids); !reset) return reset;
    // Each statement gets its own time-out, so a long list does not have to fit into a single one.
    base::CancelableContext call = base::withTimeout(ctx, timeouts_.DB);
    auto moved = queries_->TransitionVideosStatuses(call.ctx, {db::kStatusQueued, "", 0.0, std::move(ids)});
    call.cancel();
    if (!moved) return moved;
  }
  return base::ok();
}

base::Status Library::bulkResetRetryCountByIDs(const base::Context& ctx,
                                               const std::vector<int64_t>& videoIDs) {
  // Without ids the statement would be built with an empty list, so there is nothing to send.
  if (videoIDs.empty()) return base::ok();
  if (!db_) return base::fail(ErrLibraryDBNotInitialized);
  // One mark per id: three ids give "IN (?,?,?)". The ids themselves are bound as arguments and
  // never become part of the SQL text.
  std::vector<std::string> marks(videoIDs.size(), "?");
  std::string sql = "UPDATE videos SET retry_count = 0 WHERE id IN (" + base::join(marks, ",") + ")";
  std::vector<db::Value> args(videoIDs.begin(), videoIDs.end());
  base::CancelableContext call = base::withTimeout(ctx, timeouts_.DB);
  auto done = db_->ExecContext(call.ctx, sql, args);
  call.cancel();
  if (!done) return base::fail(done.error());
  return base::ok();
}

}  // namespace library
