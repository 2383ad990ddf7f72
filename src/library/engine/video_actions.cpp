// The user's actions on single videos.
#include "library/db/video_status.h"
#include "library/engine/library.h"
#include "library/slots/skip_kind.h"

namespace library {

base::Status Library::RequeueVideo(int64_t videoID) {
  auto video = withDBValue(*this, [&](const base::Context& ctx, const queries::Queries& q) {
    return q.GetVideoByID(ctx, videoID);
  });
  if (!video) return base::fail(video.error());

  std::optional<base::Error> resetFailure;
  (void)withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    // The override lets a video the user released pass the duplicate check
    // of its next metadata pass. Both writes are best effort: the move to
    // queued below clears the skip fields again.
    if (video->SkipKind == kSkipDuplicate || video->SkipKind == kSkipDuplicatePendingReview) {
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

}  // namespace library
