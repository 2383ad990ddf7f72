// Pause, resume, stop and the interruption of running downloads and
// uploads, with the recovery that puts interrupted videos one step back.
#include <chrono>
#include <set>

#include "library/db/video_status.h"
#include "library/engine/library.h"
#include "library/engine/video_statuses.h"

namespace library {

namespace {

constexpr base::Duration kPausePollInterval = std::chrono::seconds(1);

}  // namespace

bool Library::IsPaused() const {
  std::shared_lock lock(pausedMu_);
  return paused_;
}

void Library::PauseProcessing() {
  {
    std::unique_lock lock(pausedMu_);
    paused_ = true;
  }
  InterruptWork();
  log_.info("library processing paused");
}

void Library::ResumeProcessing() {
  int64_t recovered = 0;
  if (IsPaused()) {
    // While the flag is still set no worker picks, so the rows are back in
    // their queued statuses before anyone looks for work.
    auto count = recoverOrphanedInterruptedWork();
    if (count) {
      recovered = *count;
    } else {
      log_.warn("failed to recover interrupted work on resume", {{"err", count.error()}});
    }
  }
  {
    std::unique_lock lock(pausedMu_);
    paused_ = false;
  }
  if (recovered > 0) {
    log_.info("library processing resumed", {{"recovered_interrupted_videos", recovered}});
  } else {
    log_.info("library processing resumed");
  }
}

void Library::StopProcessing() {
  log_.info("stopping library handlers");
  slots_.stopResizer();
  stop_.cancel();
}

namespace {

// Cancels `work` and puts a fresh child of `stop` in its place. The signal
// is ended outside the lock: its callbacks wake the work running under it.
void renewWorkSignal(std::shared_mutex& mu, base::CancelableContext& work, const base::Context& stop) {
  base::CancelFunc cancelled;
  {
    std::unique_lock lock(mu);
    cancelled = work.cancel;
    work = base::withCancel(stop);
  }
  cancelled();
}

}  // namespace

void Library::InterruptDownloads() {
  renewWorkSignal(downloadWorkMu_, downloadWork_, stop_.ctx);
  log_.info("interrupted running downloads");
}

void Library::InterruptUploads() {
  renewWorkSignal(uploadWorkMu_, uploadWork_, stop_.ctx);
  log_.info("interrupted running uploads");
}

void Library::InterruptWork() {
  InterruptDownloads();
  InterruptUploads();
}

base::Context Library::getDownloadWorkCtx() const {
  std::shared_lock lock(downloadWorkMu_);
  return downloadWork_.ctx;
}

base::Context Library::getUploadWorkCtx() const {
  std::shared_lock lock(uploadWorkMu_);
  return uploadWork_.ctx;
}

bool Library::waitWhilePaused() {
  for (;;) {
    if (stop_.ctx.done()) return false;
    if (!IsPaused()) return true;
    if (!clock_->sleep(stop_.ctx, kPausePollInterval)) return false;
  }
}

base::Result<int64_t> Library::recoverOrphanedInterruptedWork() {
  // No pick runs meanwhile (see the pick in the worker pool): a video is
  // either held by its worker by now, or nobody works on it.
  std::unique_lock gate(pickGate_);
  std::set<int64_t> tracked;
  {
    std::lock_guard lock(activeVideoWorkMu_);
    for (const auto& [videoID, work] : activeVideoWork_) tracked.insert(videoID);
    tracked.insert(heldVideos_.begin(), heldVideos_.end());
  }
  std::vector<queries::Video> working;
  auto read = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto rows = q.GetVideosByStatusesAsc(
        ctx, {db::kStatusRetrievingMetadata, db::kStatusDownloading, db::kStatusUploading});
    if (!rows) return base::fail(rows.error());
    working = std::move(*rows);
    return base::ok();
  });
  if (!read) return base::fail(read.error());

  int64_t recovered = 0;
  for (const queries::Video& video : working) {
    if (tracked.contains(video.ID)) continue;
    auto target = recoveryTarget(video.StatusID);
    if (!target) continue;
    auto moved = withDB([&](const base::Context& ctx, const queries::Queries& q) {
      return q.TransitionVideoStatus(ctx, {*target, "", 0.0, video.ID});
    });
    if (!moved) return base::fail(moved.error());
    ++recovered;
  }
  return recovered;
}

base::Status Library::requeueInterruptedVideo(int64_t videoID, int64_t pickedStatus,
                                              const base::log::Logger& log) {
  auto current = getVideoStatus(videoID);
  if (!current) {
    log.warn("failed to load current video status after interruption", {{"err", current.error()}});
    return base::fail(current.error());
  }
  if (*current != pickedStatus) {
    // A user action or a channel change moved the video meanwhile.
    log.info("processing interrupted after status change; using current status for recovery",
             {{"snapshot_status", statusName(pickedStatus)}, {"current_status", statusName(*current)}});
  }
  auto target = recoveryTarget(*current);
  if (!target) {
    log.info("processing interrupted; status unchanged", {{"status", statusName(*current)}});
    return base::ok();
  }
  if (auto moved = transitionVideoStatus(videoID, *target, ""); !moved) {
    log.warn(
        "failed to requeue interrupted video",
        {{"from_status", statusName(*current)}, {"to_status", statusName(*target)}, {"err", moved.error()}});
    return moved;
  }
  log.info("processing interrupted, video requeued",
           {{"from_status", statusName(*current)}, {"to_status", statusName(*target)}});
  return base::ok();
}

}  // namespace library
