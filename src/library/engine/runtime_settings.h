// The bandwidth limits the core sets on a running engine, and the two status
// reports the page polls: how the limits are shared among the workers, and
// the adaptive metadata limiter's state.
#pragma once

#include <nlohmann/json.hpp>

#include "base/clock.h"

namespace library {

// A stored limit is 0 (none) or above 0 and at most this, in MB/s.
inline constexpr double kMaxRateLimitMBps = 1000;

// Not a number, an infinity, 0 or a negative value give 0 (no limit); a
// value above the maximum gives the maximum; any other keeps its decimals.
double clampRateLimitMBps(double mbps);

// Slots per direction, of the limiters or in use.
struct WorkerCounts {
  int downloads = 0;
  int uploads = 0;
};

struct BandwidthLimitStatus {
  double DownloadTotalMBps = 0;
  double UploadTotalMBps = 0;
  int DownloadWorkers = 0;
  int UploadWorkers = 0;
  int DownloadActiveWorkers = 0;
  int UploadActiveWorkers = 0;
  // What each total is divided by.
  int DownloadRateWorkers = 0;
  int UploadRateWorkers = 0;
  double DownloadPerWorkerMBps = 0;
  double UploadPerWorkerMBps = 0;

  friend bool operator==(const BandwidthLimitStatus&, const BandwidthLimitStatus&) = default;
};

void to_json(nlohmann::json& out, const BandwidthLimitStatus& status);

// The report for these totals, slot counts (each at least 1) and slots in
// use. Downloads share their total among the configured slots; uploads
// among those running, or the configured ones while none runs, which is
// also how the upload stage throttles each upload.
BandwidthLimitStatus bandwidthLimitStatusFor(double downloadTotalMBps, double uploadTotalMBps,
                                             WorkerCounts slots, WorkerCounts active);

// The divisor the upload total is shared by.
int uploadRateWorkers(int slots, int active);

struct MetadataRateLimiterStatus {
  int Workers = 0;
  bool InBackoff = false;
  base::Duration BackoffRemaining{0};  // never negative
};

}  // namespace library
