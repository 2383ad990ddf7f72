/*
 * Holds the arithmetic of slot changes: how a total is split between the pools, and whether a
 * change must interrupt running downloads. The functions keep no state and take no lock; callers
 * pass in the numbers they have read.
 */
#include "library/slots/pool_sizing.h"

#include <algorithm>

namespace library {

PoolSizes CalculateProportionalSizes(int64_t downloadPipeline, int64_t uploadPipeline, int total) {
  // With at least 2 slots, the corrections below can leave each pool one.
  total = std::max(total, 2);
  if (downloadPipeline == 0 && uploadPipeline == 0) return {total / 2, total - total / 2};
  // Capped so that a long download backlog cannot crowd out uploads: with a total of 10, 500
  // downloads and 10 uploads split 5 and 5, where uncapped they would split 9 and 1.
  double queued = static_cast<double>(std::min<int64_t>(downloadPipeline, total));
  double share = queued / (queued + static_cast<double>(uploadPipeline));
  int downloads = static_cast<int>(static_cast<double>(total) * share);
  int uploads = total - downloads;
  if (downloads == 0) {
    downloads = 1;
    uploads = total - 1;
  }
  if (uploads == 0) {
    downloads = total - 1;
    uploads = 1;
  }
  return {downloads, uploads};
}

DownloadInterruption decideDownloadInterruption(const DownloadPoolState& current,
                                                const ConcurrencySettings& next,
                                                double downloadRateLimitMBps) {
  bool bandwidthLimited = downloadRateLimitMBps > 0;
  if (next.Mode == kConcurrencyDynamic && current.mode == kConcurrencyDynamic) {
    // The resizer applies the new total; only the per-worker rate is left.
    bool totalChanged = next.MaxTotal != current.dynamicMaxTotal;
    return totalChanged && bandwidthLimited ? DownloadInterruption::rate : DownloadInterruption::none;
  }
  // A switch into dynamic mode is judged by an even split, before queue lengths are known; a total
  // of 5 counts as 2 downloads.
  int downloads = next.Mode == kConcurrencyDynamic ? next.MaxTotal / 2 : next.Downloads;
  // Comes before the rate test, so a pool holding too many downloads reports downscale even when
  // bandwidth is limited.
  if (downloads > 0 && downloads < current.slots && downloads < current.held) {
    return DownloadInterruption::downscale;
  }
  if (downloads != current.slots && bandwidthLimited) return DownloadInterruption::rate;
  return DownloadInterruption::none;
}

bool resizeInterruptsDownloads(int slots, int held, int resized) {
  return resized > 0 && resized < slots && resized < held;
}

}  // namespace library
