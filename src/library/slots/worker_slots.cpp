#include "library/slots/worker_slots.h"

#include <mutex>

#include "library/db/video_status.h"

namespace library {

const std::vector<int64_t> kDownloadPipelineStatuses = {db::kStatusQueued, db::kStatusRetrievingMetadata,
                                                        db::kStatusMetadataRetrieved, db::kStatusDownloading};
const std::vector<int64_t> kUploadPipelineStatuses = {db::kStatusDownloaded, db::kStatusUploading};

WorkerSlots::WorkerSlots(Hooks hooks) : hooks_(std::move(hooks)) {}

WorkerSlots::~WorkerSlots() {
  stopResizer();
  join();
}

base::Status WorkerSlots::configure(const ConcurrencySettings& settings) {
  auto valid = validateConcurrencySettings(settings);
  if (!valid) return base::fail(valid.error());
  std::unique_lock lock(rateLimiterMu_);
  concurrencyMode_ = valid->Mode;
  if (valid->Mode == kConcurrencyDynamic) {
    dynamicMaxTotal_ = valid->MaxTotal;
    dynamicResizeInterval_ = valid->ResizeIntervalSec;
  } else {
    downloadsConcurrency_ = valid->Downloads;
    uploadsConcurrency_ = valid->Uploads;
  }
  return base::ok();
}

base::Status WorkerSlots::start(base::Clock& clock, base::log::Logger logger, const base::Context& stopCtx) {
  clock_ = &clock;
  log_ = std::move(logger);
  stopCtx_ = stopCtx;
  std::unique_lock lock(rateLimiterMu_);
  if (concurrencyMode_ == kConcurrencyDynamic) {
    int downloads = dynamicMaxTotal_ / 2;
    downloadsRateLimiter_ = rateLimiter::make(downloads, log_);
    uploadsRateLimiter_ = rateLimiter::make(dynamicMaxTotal_ - downloads, log_);
    bool running = startDynamicResizerLocked();
    int total = dynamicMaxTotal_;
    int interval = dynamicResizeInterval_;
    lock.unlock();
    if (!running) return base::fail("failed to start the pool resizer");
    log_.info("initialized dynamic concurrency", {{"max_total_workers", total},
                                                  {"initial_downloads", downloads},
                                                  {"initial_uploads", total - downloads},
                                                  {"resize_interval_sec", interval}});
    return base::ok();
  }
  downloadsRateLimiter_ = rateLimiter::make(downloadsConcurrency_, log_);
  uploadsRateLimiter_ = rateLimiter::make(uploadsConcurrency_, log_);
  int downloads = downloadsConcurrency_;
  int uploads = uploadsConcurrency_;
  lock.unlock();
  log_.info("initialized separate concurrency",
            {{"downloads_workers", downloads}, {"uploads_workers", uploads}});
  return base::ok();
}

std::shared_ptr<rateLimiter> WorkerSlots::getDownloadRateLimiter() const {
  std::shared_lock lock(rateLimiterMu_);
  return downloadsRateLimiter_;
}

std::shared_ptr<rateLimiter> WorkerSlots::getUploadRateLimiter() const {
  std::shared_lock lock(rateLimiterMu_);
  return uploadsRateLimiter_;
}

namespace {

// Resizes `limiter` to `size`, or makes one where the pool has none.
void resizeOrMake(std::shared_ptr<rateLimiter>& limiter, int size, const base::log::Logger& log) {
  if (limiter) {
    limiter->resize(size);
  } else {
    limiter = rateLimiter::make(size, log);
  }
}

}  // namespace

base::Status WorkerSlots::SetConcurrency(const ConcurrencySettings& requested) {
  auto valid = validateConcurrencySettings(requested);
  if (!valid) return base::fail(valid.error());
  const ConcurrencySettings& next = *valid;
  base::log::Logger log = log_.with({{"area", "concurrency"}});

  // What to log once the lock is released.
  enum class Change { none, updatedDynamic, switchedToDynamic, configuredSeparate } change = Change::none;
  bool sizingStarted = true;
  DownloadPoolState before;
  double rateLimit = 0;
  DownloadInterruption interruption = DownloadInterruption::none;
  int nextDownloads = next.Mode == kConcurrencyDynamic ? next.MaxTotal / 2 : next.Downloads;
  std::optional<base::CancelFunc> stoppedResizer;
  {
    std::unique_lock lock(rateLimiterMu_);
    before = {concurrencyMode_, dynamicMaxTotal_, GetSize(downloadsRateLimiter_),
              GetAcquired(downloadsRateLimiter_)};
    concurrencyMode_ = next.Mode;
    rateLimit = hooks_.downloadRateLimit ? hooks_.downloadRateLimit() : 0;
    interruption = decideDownloadInterruption(before, next, rateLimit);
    if (next.Mode == kConcurrencyDynamic) {
      dynamicMaxTotal_ = next.MaxTotal;
      dynamicResizeInterval_ = next.ResizeIntervalSec;
      if (before.mode == kConcurrencyDynamic) {
        change = Change::updatedDynamic;
        // It waits for this lock and applies the new total at once.
        sizingStarted = spawnLocked([this] { resizePools(); });
      } else {
        downloadsRateLimiter_ = rateLimiter::make(nextDownloads, log_);
        uploadsRateLimiter_ = rateLimiter::make(next.MaxTotal - nextDownloads, log_);
        change = Change::switchedToDynamic;
        sizingStarted = startDynamicResizerLocked();
      }
    } else {
      downloadsConcurrency_ = next.Downloads;
      uploadsConcurrency_ = next.Uploads;
      if (before.mode == kConcurrencyDynamic && dynamicResizerCancel_) {
        stoppedResizer = std::exchange(dynamicResizerCancel_, std::nullopt);
      }
      resizeOrMake(downloadsRateLimiter_, next.Downloads, log_);
      resizeOrMake(uploadsRateLimiter_, next.Uploads, log_);
      if (before.mode != kConcurrencyDynamic) change = Change::configuredSeparate;
    }
  }
  if (stoppedResizer) (*stoppedResizer)();

  if (!sizingStarted) log.warn("failed to start dynamic pool sizing");
  switch (change) {
    case Change::updatedDynamic:
      log.info("updated dynamic mode settings",
               {{"max_total_workers", next.MaxTotal}, {"resize_interval_sec", next.ResizeIntervalSec}});
      break;
    case Change::switchedToDynamic:
      log.info("switched to dynamic mode", {{"max_total_workers", next.MaxTotal},
                                            {"initial_downloads", nextDownloads},
                                            {"initial_uploads", next.MaxTotal - nextDownloads},
                                            {"resize_interval_sec", next.ResizeIntervalSec}});
      break;
    case Change::configuredSeparate:
      log.info("configured separate mode",
               {{"downloads_workers", next.Downloads}, {"uploads_workers", next.Uploads}});
      break;
    case Change::none:
      break;
  }

  if (interruption == DownloadInterruption::downscale) {
    log.info(
        "interrupting downloads to enforce downscaled worker limit",
        {{"from_workers", before.slots}, {"to_workers", nextDownloads}, {"active_downloads", before.held}});
  } else if (interruption == DownloadInterruption::rate) {
    log.info("interrupting downloads to apply updated per-worker download rate",
             {{"download_rate_limit_total_mbps", rateLimit}});
  }
  if (interruption != DownloadInterruption::none && hooks_.interruptDownloads) hooks_.interruptDownloads();
  return base::ok();
}

ConcurrencySettings WorkerSlots::GetConcurrencySettings() const {
  std::shared_lock lock(rateLimiterMu_);
  if (concurrencyMode_ == kConcurrencyDynamic) {
    return {concurrencyMode_, GetSize(downloadsRateLimiter_), GetSize(uploadsRateLimiter_), dynamicMaxTotal_,
            dynamicResizeInterval_};
  }
  return {ConcurrencyMode(kConcurrencySeparate), downloadsConcurrency_, uploadsConcurrency_, 0, 0};
}

base::Result<QueueCounts> WorkerSlots::GetQueueCounts() const {
  auto queued = hooks_.countVideos(kDownloadPipelineStatuses);
  if (!queued) return base::fail(queued.error());
  auto downloaded = hooks_.countVideos(kUploadPipelineStatuses);
  if (!downloaded) return base::fail(downloaded.error());
  return QueueCounts{*queued, *downloaded};
}

void WorkerSlots::stopResizer() {
  std::optional<base::CancelFunc> cancel;
  {
    std::unique_lock lock(rateLimiterMu_);
    cancel = std::exchange(dynamicResizerCancel_, std::nullopt);
  }
  if (!cancel) return;
  log_.info("stopping dynamic pool resizer...");
  (*cancel)();
}

void WorkerSlots::join() { tasks_.joinAll(); }

bool WorkerSlots::spawnLocked(std::function<void()> task) {
  // Fails only after join began, or when the system has no thread to give.
  return tasks_.spawn(std::move(task)).has_value();
}

}  // namespace library
