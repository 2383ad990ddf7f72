// The arithmetic of the worker slots: how a dynamic total is divided
// between downloads and uploads, and when a change of slots must interrupt
// the running downloads.
#pragma once

#include <cstdint>

#include "library/slots/concurrency_settings.h"

namespace library {

struct PoolSizes {
  int downloads = 0;
  int uploads = 0;

  friend bool operator==(const PoolSizes&, const PoolSizes&) = default;
};

// Divides `total` (at least 2) by the download pipeline (videos queued,
// fetching metadata, ready or downloading) against the upload pipeline
// (downloaded or uploading). Only the download count is capped at the
// total; each pool gets at least one slot and together exactly the total.
PoolSizes CalculateProportionalSizes(int64_t downloadPipeline, int64_t uploadPipeline, int total);

// Why running downloads are cut off after a change of slots, if at all.
// Downloads go back to be picked again, under the new limit (downscale) or
// with the new per-worker share of the bandwidth, which is fixed when a
// download starts (rate).
enum class DownloadInterruption { none, downscale, rate };

// What the download pool looks like before a change of settings.
struct DownloadPoolState {
  ConcurrencyMode mode;
  int dynamicMaxTotal = 0;
  int slots = 0;  // size of the current download limiter, 0 without one
  int held = 0;   // its slots in use
};

// The decision for applying `next` (validated) over `current`, with the
// total download bandwidth in MB/s (0 for none).
DownloadInterruption decideDownloadInterruption(const DownloadPoolState& current,
                                                const ConcurrencySettings& next,
                                                double downloadRateLimitMBps);

// The decision after the resizer changed the download slots from `slots`
// (with `held` in use) to `resized`.
bool resizeInterruptsDownloads(int slots, int held, int resized);

}  // namespace library
