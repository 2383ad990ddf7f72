#include "library/engine/runtime_settings.h"

#include <cmath>

#include "library/engine/library.h"

namespace library {

double clampRateLimitMBps(double mbps) {
  if (!std::isfinite(mbps) || mbps <= 0) return 0;
  return std::min(mbps, kMaxRateLimitMBps);
}

int uploadRateWorkers(int slots, int active) {
  if (active > 0) return active;
  return slots > 0 ? slots : 1;
}

BandwidthLimitStatus bandwidthLimitStatusFor(double downloadTotalMBps, double uploadTotalMBps,
                                             WorkerCounts slots, WorkerCounts active) {
  const int downloadDivisor = std::max(slots.downloads, 1);
  const int uploadDivisor = uploadRateWorkers(slots.uploads, active.uploads);
  auto perWorker = [](double total, int divisor) { return total > 0 ? total / divisor : 0; };
  return BandwidthLimitStatus{
      .DownloadTotalMBps = downloadTotalMBps,
      .UploadTotalMBps = uploadTotalMBps,
      .DownloadWorkers = slots.downloads,
      .UploadWorkers = slots.uploads,
      .DownloadActiveWorkers = active.downloads,
      .UploadActiveWorkers = active.uploads,
      .DownloadRateWorkers = downloadDivisor,
      .UploadRateWorkers = uploadDivisor,
      .DownloadPerWorkerMBps = perWorker(downloadTotalMBps, downloadDivisor),
      .UploadPerWorkerMBps = perWorker(uploadTotalMBps, uploadDivisor),
  };
}

void to_json(nlohmann::json& out, const BandwidthLimitStatus& s) {
  out = nlohmann::json{
      {"downloadTotalMBps", s.DownloadTotalMBps},
      {"uploadTotalMBps", s.UploadTotalMBps},
      {"downloadWorkers", s.DownloadWorkers},
      {"uploadWorkers", s.UploadWorkers},
      {"downloadActiveWorkers", s.DownloadActiveWorkers},
      {"uploadActiveWorkers", s.UploadActiveWorkers},
      {"downloadRateWorkers", s.DownloadRateWorkers},
      {"uploadRateWorkers", s.UploadRateWorkers},
      {"downloadPerWorkerMBps", s.DownloadPerWorkerMBps},
      {"uploadPerWorkerMBps", s.UploadPerWorkerMBps},
  };
}

void Library::SetCutoffDate(base::TimePoint cutoff) {
  {
    std::unique_lock lock(settingsMu_);
    cutoffDate_ = cutoff;
  }
  // Each pipeline holds the date it was built with; the next use of a
  // channel builds one with the new date.
  dropPipelines();
}

base::TimePoint Library::CutoffDate() const {
  std::shared_lock lock(settingsMu_);
  return cutoffDate_;
}

void Library::SetDefaultSyncTabs(std::string syncTabs) {
  std::unique_lock lock(settingsMu_);
  defaultSyncTabs_ = syncTabs.empty() ? "all" : std::move(syncTabs);
}

void Library::SetDownloadRateLimit(double mbps) {
  std::unique_lock lock(rateLimitConfigMu_);
  downloadRateLimitTotalMBps_ = clampRateLimitMBps(mbps);
}

void Library::SetUploadRateLimit(double mbps) {
  std::unique_lock lock(rateLimitConfigMu_);
  uploadRateLimitTotalMBps_ = clampRateLimitMBps(mbps);
}

double Library::GetUploadRateLimit() const {
  std::shared_lock lock(rateLimitConfigMu_);
  return uploadRateLimitTotalMBps_;
}

// The limiters are fetched anew each time: the concurrency setter and the
// pool resizer replace them while the engine runs.
WorkerCounts Library::currentWorkerCounts() const {
  auto slotsOf = [](const std::shared_ptr<rateLimiter>& limiter) { return std::max(GetSize(limiter), 1); };
  return {slotsOf(getDownloadRateLimiter()), slotsOf(getUploadRateLimiter())};
}

WorkerCounts Library::currentActiveWorkerCounts() const {
  return {GetAcquired(getDownloadRateLimiter()), GetAcquired(getUploadRateLimiter())};
}

BandwidthLimitStatus Library::GetBandwidthLimitStatus() const {
  WorkerCounts slots = currentWorkerCounts();
  WorkerCounts active = currentActiveWorkerCounts();
  return bandwidthLimitStatusFor(GetDownloadRateLimit(), GetUploadRateLimit(), slots, active);
}

MetadataRateLimiterStatus Library::GetMetadataRateLimiterStatus() const {
  const std::shared_ptr<metadataRateLimiter>& limiter = metadataRateLimiter_;
  if (!limiter) return {};
  return {limiter->GetCurrentWorkers(), limiter->IsInBackoff(), limiter->GetBackoffRemaining()};
}

}  // namespace library
