/*
 * Turns one line of progress JSON into a step, writes steps back as JSON, and computes the share
 * done. The byte counts stay as text in the step and are parsed anew on each request, so a line
 * with an unreadable count still decodes and only the number derived from it falls back.
 */
#include "downloader/download_progress.h"

#include <charconv>

namespace downloader {
namespace {

// Base-10 with an optional sign and nothing else around it.
int64_t parseInt64(std::string_view text) {
  // std::from_chars accepts a minus sign but no plus sign.
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "12.5" stops at the point and gives 0, as do "NA", an empty
  // text and a number too large for 64 bits.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return value;
}

}  // namespace

int64_t DownloadProgress::DownloadedBytes() const { return parseInt64(DownloadedBytesStr); }

int64_t DownloadProgress::TotalBytes() const { return parseInt64(TotalBytesStr); }

double DownloadProgress::Percentage() const {
  // Tested before the total, so a finished step is 1 whatever its byte texts say. Otherwise 25 of
  // 100 bytes gives 0.25, and an unreadable downloaded count with a known total gives 0.
  if (Status == kStatusFinished) return 1;
  int64_t total = TotalBytes();
  if (total == 0) return 1;
  return static_cast<double>(DownloadedBytes()) / static_cast<double>(total);
}

void from_json(const base::Json& json, DownloadProgress& progress) {
  if (!base::expectObject(json)) return;
  base::readMember(json, "status", progress.Status);
  base::readMember(json, "downloaded_bytes", progress.DownloadedBytesStr);
  base::readMember(json, "total_bytes", progress.TotalBytesStr);
  base::readMember(json, "speed", progress.Speed);
  base::readMember(json, "eta", progress.ETA);
  base::readMember(json, "filename", progress.Filename);
  base::readMember(json, "retryAttempt", progress.RetryAttempt);
  base::readMember(json, "retryMaxAttempts", progress.RetryMaxAttempts);
  base::readMember(json, "retryWaitSeconds", progress.RetryWaitSeconds);
  base::readMember(json, "retryReason", progress.RetryReason);
}

void to_json(nlohmann::ordered_json& json, const DownloadProgress& progress) {
  json = nlohmann::ordered_json::object();
  json["status"] = progress.Status;
  json["downloaded_bytes"] = progress.DownloadedBytesStr;
  json["total_bytes"] = progress.TotalBytesStr;
  json["speed"] = progress.Speed;
  json["eta"] = progress.ETA;
  json["filename"] = progress.Filename;
  // Zero and empty retry members are left out; since from_json leaves missing members at their
  // defaults, a step written and read back stays equal.
  if (progress.RetryAttempt != 0) json["retryAttempt"] = progress.RetryAttempt;
  if (progress.RetryMaxAttempts != 0) json["retryMaxAttempts"] = progress.RetryMaxAttempts;
  if (progress.RetryWaitSeconds != 0) json["retryWaitSeconds"] = progress.RetryWaitSeconds;
  if (!progress.RetryReason.empty()) json["retryReason"] = progress.RetryReason;
}

base::Result<DownloadProgress> parseDownloadProgress(std::string_view line) {
  return base::decodeJson<DownloadProgress>(line);
}

}  // namespace downloader
