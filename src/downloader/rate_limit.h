// Download rate limits: megabytes per second as the settings hold them, and
// the rate text yt-dlp takes after "--limit-rate".
#pragma once

#include <string>

namespace downloader {

inline constexpr double kMaxRateLimitMBps = 1000;

// The limit a setter stores: 0 (none) for a value that is not a number,
// infinite, zero or negative; at most kMaxRateLimitMBps.
double normalizeRateLimit(double mbps);

// A limit above 0 as yt-dlp's rate text: "2.5M" from 1 MB/s up, below that
// whole KiB/s rounded half away from zero and at least 1 ("512K", "1K").
std::string formatRateLimitArg(double mbps);

}  // namespace downloader
