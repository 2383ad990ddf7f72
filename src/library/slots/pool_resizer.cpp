// The pool resizer of the "dynamic" mode: divides the total slots between
// downloads and uploads by the lengths of their pipelines, once shortly
// after it starts and then on every tick of its interval.
#include <fmt/format.h>

#include <chrono>
#include <mutex>

#include "base/select.h"
#include "base/ticker.h"
#include "library/slots/worker_slots.h"

namespace library {

namespace {

constexpr base::Duration kInitialSizingDelay = std::chrono::milliseconds(100);

std::string change(int from, int to) { return fmt::format("{} → {}", from, to); }

}  // namespace

bool WorkerSlots::startDynamicResizerLocked() {
  // A stored cancel function means the loop was already started, so a second call starts no other.
  if (dynamicResizerCancel_) return true;
  // Derived from the stop context, so the loop ends with the general stop as well as by its own
  // cancel.
  base::CancelableContext resizer = base::withCancel(*stopCtx_);
  // A refused spawn leaves the cancel function unset, so a later call can try again.
  if (!spawnLocked([this, ctx = resizer.ctx] { dynamicResizerLoop(ctx); })) return false;
  dynamicResizerCancel_ = resizer.cancel;
  return true;
}

void WorkerSlots::dynamicResizerLoop(const base::Context& ctx) {
  int interval = 0;
  {
    // Read once per run: a changed interval takes effect only when the loop is started anew.
    std::shared_lock lock(rateLimiterMu_);
    interval = dynamicResizeInterval_;
  }
  if (interval <= 0) interval = kDefaultResizeIntervalSec;
  log_.info("pool resizer started", {{"check_interval_sec", interval}});
  // A stop during this delay skips both the first sizing and the ticker.
  if (clock_->sleep(ctx, kInitialSizingDelay)) {
    log_.info("performing initial dynamic pool sizing...");
    resizePools();
    base::Ticker ticker(*clock_, std::chrono::seconds(interval));
    // Sizings run inside this loop, one after another, so a tick cannot start one while another is
    // counting.
    for (bool stopped = false; !stopped;) {
      base::Select()
          .done(ctx, [&] { stopped = true; })
          .recv<base::TimePoint>(ticker.chan(),
                                 [&](std::optional<base::TimePoint>) {
                                   log_.debug("dynamic pool check triggered by timer");
                                   resizePools();
                                 })
          .wait();
    }
    ticker.stop();
  }
  log_.info("pool resizer stopped");
}

// Works in three steps: copies the total under the lock, counts both pipelines without it so that
// slot users are not held up, then locks again to check that the copied state still holds and to
// apply the sizes. Logging and the interruption follow after the lock.
void WorkerSlots::resizePools() {
  int total = 0;
  {
    std::shared_lock lock(rateLimiterMu_);
    total = dynamicMaxTotal_;
  }
  auto downloadPipeline = hooks_.countVideos(kDownloadPipelineStatuses);
  // A failed count, here or for uploads, leaves the pools as they are; the next tick tries again.
  if (!downloadPipeline) {
    log_.warn("failed to get download pipeline count", {{"err", downloadPipeline.error()}});
    return;
  }
  auto uploadPipeline = hooks_.countVideos(kUploadPipelineStatuses);
  if (!uploadPipeline) {
    log_.warn("failed to get upload pipeline count", {{"err", uploadPipeline.error()}});
    return;
  }
  PoolSizes sizes = CalculateProportionalSizes(*downloadPipeline, *uploadPipeline, total);

  int downloadSlots = 0, uploadSlots = 0, downloadsHeld = 0, uploadsHeld = 0;
  bool resized = false;
  {
    std::unique_lock lock(rateLimiterMu_);
    // A switch to "separate" while this sizing counted owns the limiters now.
    if (concurrencyMode_ != kConcurrencyDynamic) return;
    // Taken before the resize, because the log and the interruption test below need the old sizes
    // and the slots held at that moment.
    downloadSlots = GetSize(downloadsRateLimiter_);
    uploadSlots = GetSize(uploadsRateLimiter_);
    downloadsHeld = GetAcquired(downloadsRateLimiter_);
    uploadsHeld = GetAcquired(uploadsRateLimiter_);
    // A sizing that counted under a total replaced meanwhile must not undo
    // the newer sizing: it divides the total in force.
    if (dynamicMaxTotal_ != total) {
      // The counts are reused and only the division is repeated. With 30 downloads and 10 uploads
      // queued, a total of 4 gives 1 and 3; if the total has become 8, the result is 3 and 5.
      total = dynamicMaxTotal_;
      sizes = CalculateProportionalSizes(*downloadPipeline, *uploadPipeline, total);
    }
    // One differing pool is enough to set both, which keeps their sum equal to the total.
    if (sizes.downloads != downloadSlots || sizes.uploads != uploadSlots) {
      if (downloadsRateLimiter_) downloadsRateLimiter_->resize(sizes.downloads);
      if (uploadsRateLimiter_) uploadsRateLimiter_->resize(sizes.uploads);
      resized = true;
    }
  }
  if (!resized) {
    log_.debug("dynamic pool needs no resize", {{"download_pipeline", *downloadPipeline},
                                                {"upload_pipeline", *uploadPipeline},
                                                {"downloads_workers", downloadSlots},
                                                {"uploads_workers", uploadSlots},
                                                {"downloads_active", downloadsHeld},
                                                {"uploads_active", uploadsHeld}});
    return;
  }
  log_.info("dynamic pool resized", {{"download_pipeline", *downloadPipeline},
                                     {"upload_pipeline", *uploadPipeline},
                                     {"downloads_workers", change(downloadSlots, sizes.downloads)},
                                     {"uploads_workers", change(uploadSlots, sizes.uploads)},
                                     {"downloads_active", downloadsHeld},
                                     {"uploads_active", uploadsHeld},
                                     {"total_workers", total}});
  // Going from 6 slots to 3 interrupts when 5 are held, but not when 2 are, since those fit the
  // new size.
  if (!resizeInterruptsDownloads(downloadSlots, downloadsHeld, sizes.downloads)) return;
  log_.info("interrupting downloads to enforce downsized dynamic pool",
            {{"from_workers", downloadSlots},
             {"to_workers", sizes.downloads},
             {"active_downloads", downloadsHeld}});
  // Called without rateLimiterMu_, so a hook that needs that lock cannot deadlock here.
  if (hooks_.interruptDownloads) hooks_.interruptDownloads();
}

}  // namespace library
