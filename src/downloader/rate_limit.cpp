/*
 * Clamps a rate limit for storage and writes a stored one as yt-dlp's rate text.
 */
#include "downloader/rate_limit.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace downloader {

double normalizeRateLimit(double mbps) {
  if (!std::isfinite(mbps) || mbps <= 0) return 0;
  return std::min(mbps, kMaxRateLimitMBps);
}

std::string formatRateLimitArg(double mbps) {
  if (mbps >= 1) return fmt::format("{:.1f}M", mbps);
  // 0.9999 becomes "1024K"; 0.0001 rounds to 0 and is lifted to "1K".
  double kib = std::max(std::round(mbps * 1024), 1.0);
  return fmt::format("{:.0f}K", kib);
}

}  // namespace downloader
