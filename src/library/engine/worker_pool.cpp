// The worker pools: each worker takes a slot, picks the next video of its
// stage in one atomic update, runs the stage on it and routes the result
// (a status to write, an interruption to put back, a failure to report).
// Workers share nothing but the store, the limiters and the engine, and
// never hold the same video.
#include <atomic>
#include <chrono>
#include <utility>

#include "library/db/sqlite_error.h"
#include "library/db/video_status.h"
#include "library/engine/failure_reason.h"
#include "library/engine/interruption.h"
#include "library/engine/library.h"
#include "library/engine/video_statuses.h"
#include "storage/tus_errors.h"

namespace library {

namespace {

using namespace std::chrono_literals;

constexpr base::Duration kFirstIdleBackoff = 100ms;
constexpr base::Duration kIdleBackoffDoublingLimit = 3s;

}  // namespace

// What every worker of one pool runs.
struct Library::PoolPlan {
  bool metadata = false;
  StagePool stage;
  std::shared_ptr<metadataRateLimiter> metadataLimiter;

  std::string_view launched() const { return metadata ? "metadata worker launched" : "worker launched"; }
  std::string_view exited() const { return metadata ? "metadata worker exited" : "worker exited"; }
  std::string_view processing() const { return metadata ? "fetching metadata" : "processing video"; }
  std::string_view pickFailed() const {
    return metadata ? "failed to retrieve next video for metadata" : "failed to retrieve next video";
  }
};

// Marks a picked video as held by its worker until the worker is done with
// it, so that a resume's recovery never puts it back while a worker may
// still run it (a second worker would then pick it too).
class Library::HeldVideo {
 public:
  HeldVideo(Library& lib, int64_t videoID) : lib_(&lib), videoID_(videoID) {
    std::lock_guard lock(lib_->activeVideoWorkMu_);
    lib_->heldVideos_.insert(videoID_);
  }
  HeldVideo(HeldVideo&& other) noexcept
      : lib_(std::exchange(other.lib_, nullptr)), videoID_(other.videoID_) {}
  HeldVideo& operator=(HeldVideo&&) = delete;
  ~HeldVideo() {
    if (!lib_) return;
    {
      std::lock_guard lock(lib_->activeVideoWorkMu_);
      lib_->heldVideos_.erase(videoID_);
    }
    lib_->activeVideoWorkChanged_.notify_all();
  }

 private:
  Library* lib_;
  int64_t videoID_;
};

struct Library::Picked {
  queries::Video video;
  Slot slot;
  HeldVideo held;
};

ErrorQueuePtr Library::spawnWorkers(StagePool pool) {
  int workers = pool.workers;
  auto plan = std::make_shared<PoolPlan>();
  plan->stage = std::move(pool);
  return startPool(std::move(plan), workers);
}

ErrorQueuePtr Library::spawnMetadataWorkers(int workers, VideoPick pick, VideoProcess process) {
  auto plan = std::make_shared<PoolPlan>();
  plan->metadata = true;
  plan->stage.pick = std::move(pick);
  plan->stage.process = std::move(process);
  plan->metadataLimiter = metadataRateLimiter_;
  plan->stage.limiter = [limiter = metadataRateLimiter_]() -> std::shared_ptr<SlotLimiter> {
    return limiter;
  };
  return startPool(std::move(plan), workers);
}

ErrorQueuePtr Library::startPool(std::shared_ptr<const PoolPlan> plan, int workers) {
  auto errors = std::make_shared<ErrorQueue>(static_cast<size_t>(std::max(workers, 0)));
  // The last worker to end closes the queue.
  auto running = std::make_shared<std::atomic<int>>(workers);
  auto workerEnded = [running, errors] {
    if (running->fetch_sub(1) == 1) errors->close();
  };
  if (workers <= 0) errors->close();
  for (int id = 0; id < workers; ++id) {
    auto started = tasks_.spawn([this, plan, id, errors, workerEnded] {
      runWorker(plan, id, errors);
      workerEnded();
    });
    if (!started) {
      log_.error("failed to start worker", {{"worker_id", id}, {"err", started.error()}});
      workerEnded();
    }
  }
  return errors;
}

void Library::runWorker(const std::shared_ptr<const PoolPlan>& plan, int workerID,
                        const ErrorQueuePtr& errors) {
  base::log::Logger log = plan->metadata ? log_.with({{"worker_id", workerID}, {"worker_type", "metadata"}})
                                         : log_.with({{"worker_id", workerID}});
  log.info(plan->launched());
  try {
    for (;;) {
      std::optional<Picked> picked = pickNext(*plan, log, *errors);
      if (!picked) break;
      if (stop_.ctx.done()) {
        // The video keeps its working status for the next start.
        picked->slot.release();
        report(*errors, ErrShuttingDown);
        break;
      }
      base::log::Logger videoLog = log.with({{"youtube_id", picked->video.YoutubeID}});
      if (IsPaused()) {
        // It keeps its working status until the resume puts it back.
        picked->slot.release();
        continue;
      }
      videoLog.info(plan->processing());
      base::Status result = plan->stage.process(picked->video, videoLog);
      picked->slot.release();
      if (plan->metadata) {
        routeMetadataResult(picked->video, result, videoLog, *errors);
      } else {
        routeStageResult(*plan, picked->video, result, videoLog, *errors);
      }
    }
  } catch (const std::exception& e) {
    // Nothing of ours throws; a stage that does ends only its worker.
    log.error("worker ended by an exception", {{"err", e.what()}});
  }
  log.info(plan->exited());
}

std::optional<Library::Picked> Library::pickNext(const PoolPlan& plan, const base::log::Logger& log,
                                                 ErrorQueue& errors) {
  base::Duration backoff = kFirstIdleBackoff;
  for (;;) {
    if (stop_.ctx.done() || !waitWhilePaused()) {
      report(errors, ErrShuttingDown);
      return std::nullopt;
    }
    if (plan.metadataLimiter && plan.metadataLimiter->IsInBackoff()) {
      base::Duration remaining = plan.metadataLimiter->GetBackoffRemaining();
      log.debug("metadata worker waiting for backoff", {{"remaining", remaining}});
      if (!clock_->sleep(stop_.ctx, remaining)) {
        report(errors, ErrShuttingDown);
        return std::nullopt;
      }
      continue;
    }
    auto slot = Slot::acquire(plan.stage.limiter(), stop_.ctx);
    if (!slot) {
      report(errors, slot.error());
      return std::nullopt;
    }
    base::Result<queries::Video> video;
    std::optional<HeldVideo> held;
    {
      // The resume's recovery waits for a pick under way, and one after it
      // meets the pause, so every video it finds in a working status is
      // either held already or truly left behind.
      std::shared_lock gate(pickGate_);
      if (IsPaused()) continue;  // the slot goes back as it leaves scope
      video = plan.stage.pick();
      if (video) held.emplace(*this, video->ID);
    }
    if (video) return Picked{std::move(*video), std::move(*slot), std::move(*held)};
    slot->release();
    if (base::is(video.error(), db::ErrNoRows)) {
      (void)clock_->sleep(stop_.ctx, backoff);
      if (backoff < kIdleBackoffDoublingLimit) backoff *= 2;
    } else if (!base::is(video.error(), base::ErrCanceled)) {
      log.error(plan.pickFailed(), {{"err", video.error()}});
    }
  }
}

void Library::routeStageResult(const PoolPlan& plan, const queries::Video& video, const base::Status& result,
                               const base::log::Logger& log, ErrorQueue& errors) {
  const StagePool& stage = plan.stage;
  if (result) {
    if (stage.successStatus == 0) return;
    auto written = withDB([&](const base::Context& ctx, const queries::Queries& q) {
      return q.TransitionVideoStatus(ctx, {stage.successStatus, "", std::nullopt, video.ID});
    });
    if (!written) {
      log.warn("failed to update video status", {{"err", written.error()}});
      report(errors, written.error());
    }
    return;
  }
  const base::Error& err = result.error();
  if (base::is(err, ErrSkippedByPolicy)) return;

  // After the stop an interruption is a failure whose write fails too, so
  // the row keeps its working status for the recovery at the next start.
  if (!stop_.ctx.done() && isTransientWorkInterruption(err)) {
    if (storage::IsActiveUploadConflictError(err)) {
      log.info("remote upload already active; requeueing for retry", {{"err", err}});
    }
    if (video.StatusID == db::kStatusUploading && isDeadlineExceededInterruption(err) &&
        stage.timedOutUpload) {
      auto settled = stage.timedOutUpload(video, log);
      if (!settled) {
        log.warn("failed to reconcile timed-out upload", {{"err", settled.error()}});
      } else if (*settled) {
        return;
      }
    }
    if (IsPaused() && base::is(err, base::ErrCanceled)) {
      log.info("processing interrupted by pause; preserving status",
               {{"status", statusName(video.StatusID)}});
      return;
    }
    if (isDeadlineExceededInterruption(err)) {
      log.warn("processing timed out; requeueing for automatic retry",
               {{"status", statusName(video.StatusID)}, {"reason", compactFailureReason(err)}});
    }
    if (auto requeued = requeueInterruptedVideo(video.ID, video.StatusID, log); !requeued) {
      report(errors, requeued.error());
    }
    return;
  }

  if (stage.failureStatus == 0) {
    log.error("failed to process video", {{"err", err}});
    report(errors, err);
    return;
  }
  // Unlike the stages' own failure transitions, this write counts no retry.
  auto written = withDB([&](const base::Context& ctx, const queries::Queries& q) {
    return q.TransitionVideoStatus(ctx, {stage.failureStatus, failureReasonOf(err), std::nullopt, video.ID});
  });
  if (written) emitFailureProgress(stage.failureStatus, err, video);
  base::Error reported = written ? err : base::join({err, written.error()});
  log.error("failed to process video", {{"err", reported}});
  report(errors, reported);
}

void Library::routeMetadataResult(const queries::Video& video, const base::Status& result,
                                  const base::log::Logger& log, ErrorQueue& errors) {
  if (result || base::is(result.error(), ErrSkippedByPolicy)) return;
  const base::Error& err = result.error();
  if (!stop_.ctx.done() && base::is(err, base::ErrCanceled)) {
    if (IsPaused()) {
      log.info("metadata interrupted by pause; preserving status", {{"status", statusName(video.StatusID)}});
      return;
    }
    if (auto requeued = requeueInterruptedVideo(video.ID, video.StatusID, log); !requeued) {
      report(errors, requeued.error());
    }
    return;
  }
  log.error("failed to fetch metadata", {{"err", err}});
  report(errors, err);
}

VideoPick Library::pickWith(base::Result<queries::Video> (queries::Queries::*pick)(const base::Context&)
                                const) {
  return [this, pick]() -> base::Result<queries::Video> {
    queries::Video video;
    auto picked = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
      auto row = (q.*pick)(ctx);
      if (!row) return base::fail(row.error());
      video = std::move(*row);
      return base::ok();
    });
    if (!picked) return base::fail(picked.error());
    return video;
  };
}

LimiterGetter Library::downloadSlots() {
  return [this]() -> std::shared_ptr<SlotLimiter> { return getDownloadRateLimiter(); };
}

LimiterGetter Library::uploadSlots() {
  return [this]() -> std::shared_ptr<SlotLimiter> { return getUploadRateLimiter(); };
}

void Library::report(ErrorQueue& errors, base::Error err) {
  (void)errors.send(queueSends_.ctx, std::move(err));
}

}  // namespace library
