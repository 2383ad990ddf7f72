// One progress step of a download: what yt-dlp printed through the progress
// template, or a retry notice of the download loop.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_members.h"

namespace downloader {

inline constexpr std::string_view kStatusFinished = "finished";
inline constexpr std::string_view kStatusRetrying = "retrying";

struct DownloadProgress {
  // yt-dlp's progress status ("downloading", "finished", ...) or "retrying".
  std::string Status;
  // The template's texts as yt-dlp printed them; they need not be numbers.
  std::string DownloadedBytesStr;
  // The total, or yt-dlp's estimate when it does not know the total.
  std::string TotalBytesStr;
  std::string Speed;
  std::string ETA;
  std::string Filename;

  // Retry notices only; left out of the JSON when zero or empty.
  int64_t RetryAttempt = 0;  // the attempt that just failed, from 1
  int64_t RetryMaxAttempts = 0;
  int64_t RetryWaitSeconds = 0;
  std::string RetryReason;

  // The texts read as base-10 integers; 0 when they do not read.
  int64_t DownloadedBytes() const;
  int64_t TotalBytes() const;

  // From 0 to 1. A finished step is complete, and so is a step whose total
  // is unknown (not an integer, or 0): yt-dlp then cannot say how far it is.
  double Percentage() const;

  bool operator==(const DownloadProgress&) const = default;
};

// Members missing or null stay empty; a member of another kind fails.
void from_json(const base::Json& json, DownloadProgress& progress);
void to_json(nlohmann::ordered_json& json, const DownloadProgress& progress);

// Decodes one progress line.
[[nodiscard]] base::Result<DownloadProgress> parseDownloadProgress(std::string_view line);

}  // namespace downloader
