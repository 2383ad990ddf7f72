#include "library/engine/progress_events.h"

namespace library {

namespace {

void putText(nlohmann::json& out, const char* key, const std::string& value) {
  if (!value.empty()) out[key] = value;
}

template <typename Number>
void putNumber(nlohmann::json& out, const char* key, Number value) {
  if (value != 0) out[key] = value;
}

}  // namespace

void to_json(nlohmann::json& out, const DownloadProgressEvent& event) {
  out = nlohmann::json::object();
  out["videoId"] = event.VideoID;
  out["youtubeId"] = event.YoutubeID;
  out["progress"] = event.Progress;
  out["downloadedBytes"] = event.DownloadedBytes;
  out["totalBytes"] = event.TotalBytes;
  putText(out, "speed", event.Speed);
  putText(out, "eta", event.ETA);
  putText(out, "status", event.Status);
  putText(out, "failureReason", event.FailureReason);
  putNumber(out, "retryAttempt", event.RetryAttempt);
  putNumber(out, "retryMaxAttempts", event.RetryMaxAttempts);
  putNumber(out, "retryWaitSeconds", event.RetryWaitSeconds);
  putText(out, "retryReason", event.RetryReason);
}

void to_json(nlohmann::json& out, const UploadProgressEvent& event) {
  out = nlohmann::json::object();
  out["videoId"] = event.VideoID;
  out["youtubeId"] = event.YoutubeID;
  out["progress"] = event.Progress;
  putNumber(out, "uploadedBytes", event.UploadedBytes);
  putNumber(out, "totalBytes", event.TotalBytes);
  if (event.Resumed) out["resumed"] = true;
  putText(out, "status", event.Status);
  putText(out, "failureReason", event.FailureReason);
}

}  // namespace library
