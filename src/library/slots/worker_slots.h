// The worker slots of the download and upload pools: the two limiters, the
// concurrency mode with its settings, the pool resizer of the "dynamic" mode
// and the settings change while the engine runs.
//
// Workers read the current limiter of their pool before every video (the
// limiters are replaced at run time) and give the slot back to the instance
// they took it from. Lock order: the settings lock, then a limiter's own
// lock, then whatever the bandwidth hook takes; downloads are interrupted
// only after the settings lock is released.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/log/logger.h"
#include "base/thread_group.h"
#include "library/slots/concurrency_settings.h"
#include "library/slots/pool_sizing.h"
#include "library/slots/rate_limiter.h"

namespace library {

// The statuses whose videos make up each pipeline, as the resizer counts them.
extern const std::vector<int64_t> kDownloadPipelineStatuses;  // 5, 10, 15, 20
extern const std::vector<int64_t> kUploadPipelineStatuses;    // 25, 30

struct QueueCounts {
  int64_t queued = 0;
  int64_t downloaded = 0;
};

class WorkerSlots {
 public:
  // What the slots need of the engine.
  struct Hooks {
    // The number of videos in these statuses, under the engine's database time-out.
    std::function<base::Result<int64_t>(const std::vector<int64_t>& statuses)> countVideos;
    // Cancels every running download, so that each goes back to be picked again.
    std::function<void()> interruptDownloads;
    // The total download bandwidth in MB/s, 0 for none.
    std::function<double()> downloadRateLimit;
  };

  explicit WorkerSlots(Hooks hooks);
  // Joins what still runs (see join).
  ~WorkerSlots();
  WorkerSlots(const WorkerSlots&) = delete;
  WorkerSlots& operator=(const WorkerSlots&) = delete;

  // Before start: takes validated settings; "dynamic" keeps the separate
  // counts as they are and "separate" the dynamic total and interval.
  [[nodiscard]] base::Status configure(const ConcurrencySettings& settings);

  // Makes the limiters from the settings and, in "dynamic" mode, starts the
  // resizer under a child of `stopCtx`. Called once; `clock` must outlive
  // this object.
  [[nodiscard]] base::Status start(base::Clock& clock, base::log::Logger logger,
                                   const base::Context& stopCtx);

  // The current limiter of each pool; absent means no limit.
  std::shared_ptr<rateLimiter> getDownloadRateLimiter() const;
  std::shared_ptr<rateLimiter> getUploadRateLimiter() const;

  [[nodiscard]] base::Status SetConcurrency(const ConcurrencySettings& settings);
  ConcurrencySettings GetConcurrencySettings() const;

  // The two pipeline counts; the first failing count's error.
  [[nodiscard]] base::Result<QueueCounts> GetQueueCounts() const;

  // Divides the dynamic total by the pipelines once.
  void resizePools();

  // Cancels the resizer, if one runs (the engine's stop).
  void stopResizer();
  // Waits for the resizer and the sizing tasks; none starts afterwards.
  void join();

 private:
  // With the settings lock held; false when no thread could be started.
  bool startDynamicResizerLocked();
  bool spawnLocked(std::function<void()> task);
  void dynamicResizerLoop(const base::Context& ctx);

  const Hooks hooks_;
  base::Clock* clock_ = nullptr;
  base::log::Logger log_;
  std::optional<base::Context> stopCtx_;

  int uploadsConcurrency_ = 3;
  int downloadsConcurrency_ = 1;
  mutable std::shared_mutex rateLimiterMu_;
  ConcurrencyMode concurrencyMode_{kConcurrencyDynamic};
  std::shared_ptr<rateLimiter> downloadsRateLimiter_;
  std::shared_ptr<rateLimiter> uploadsRateLimiter_;
  int dynamicMaxTotal_ = 4;
  int dynamicResizeInterval_ = 0;
  std::optional<base::CancelFunc> dynamicResizerCancel_;

  // Last, so that its threads are joined before anything they use goes.
  base::ThreadGroup tasks_;
};

}  // namespace library
