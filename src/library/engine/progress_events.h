// The progress of one video's download or upload, handed to the desktop
// core's callbacks, which send each event to the page unchanged: the JSON
// member names are the page's contract. Progress is a fraction from 0 to 1.
//
// The engine calls the callbacks from many threads at once (every
// download's progress task, the download and upload workers), never with a
// lock of its own held; a callback must return at once.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace library {

struct DownloadProgressEvent {
  int64_t VideoID = 0;
  std::string YoutubeID;
  double Progress = 0;
  int64_t DownloadedBytes = 0;
  int64_t TotalBytes = 0;
  std::string Speed;
  std::string ETA;
  std::string Status;  // "failed", "retrying", or the downloader's state word
  std::string FailureReason;
  int RetryAttempt = 0;
  int RetryMaxAttempts = 0;
  int RetryWaitSeconds = 0;
  std::string RetryReason;

  friend bool operator==(const DownloadProgressEvent&, const DownloadProgressEvent&) = default;
};

struct UploadProgressEvent {
  int64_t VideoID = 0;
  std::string YoutubeID;
  double Progress = 0;
  int64_t UploadedBytes = 0;
  int64_t TotalBytes = 0;
  bool Resumed = false;
  std::string Status;  // "failed" for a failure
  std::string FailureReason;

  friend bool operator==(const UploadProgressEvent&, const UploadProgressEvent&) = default;
};

using DownloadProgressCallback = std::function<void(const DownloadProgressEvent&)>;
using UploadProgressCallback = std::function<void(const UploadProgressEvent&)>;

// Members that are empty, zero or false are left out where the page
// contract says so.
void to_json(nlohmann::json& out, const DownloadProgressEvent& event);
void to_json(nlohmann::json& out, const UploadProgressEvent& event);

}  // namespace library
