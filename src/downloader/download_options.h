// Per-call options of metadata fetches and media downloads, applied in
// order to a fresh record.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "downloader/format_filter.h"

namespace downloader {

struct downloadOptions {
  // Replaces the downloader's browser when present and not empty; no option
  // of the program sets it.
  std::optional<std::string> cookiesBrowser;
  // No "--cookies-from-browser" for this download.
  bool cookiesDisabled = false;
  // Passed with "--extractor-args".
  std::optional<std::string> extractorArgs;
  // Replaces the downloader's format selector.
  std::optional<FormatFilter> formatFilter;
  // Fewest stream files a download must leave (2 when absent).
  std::optional<int> minStreamFiles;
  // Sub-folder of the work directory above the video's folder.
  std::string pathPrefix;
  // Allows the format fallback ladder.
  bool formatRetry = false;
  // Replaces the downloader-wide rate limit (0 then means none).
  std::optional<double> rateLimitMBps;
  // Adds "--no-continue".
  bool noContinue = false;
};

using DownloadOption = std::function<void(downloadOptions&)>;

// A fresh record with `options` applied in order.
downloadOptions applyDownloadOptions(const std::vector<DownloadOption>& options);

DownloadOption WithPathPrefix(std::string prefix);
DownloadOption WithRateLimitMBps(double mbps);
DownloadOption WithFormatRetry(bool enabled);
DownloadOption WithExtractorArgs(std::string args);
DownloadOption WithoutCookies();

// Rungs of the download loop's retries.
DownloadOption withMinStreamFiles(int count);
DownloadOption withFormatFilter(std::string_view filter);
DownloadOption withNoContinue();

}  // namespace downloader
