// One video's way through the download stage: its metadata file made
// present and fresh, the download attempts with their progress, and the
// classification of what went wrong. Used only by the engine's download
// stage (download_stage.cpp, download_attempt.cpp).
#pragma once

#include <optional>
#include <set>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/log/logger.h"
#include "downloader/download_progress.h"
#include "downloader/video_metadata.h"
#include "library/db/queries/models.h"

namespace library {

class Library;

class VideoDownload {
 public:
  VideoDownload(Library& lib, const base::Context& work, const queries::Video& video,
                const base::log::Logger& log);

  // The whole stage; see Library::downloadVideo.
  base::Status run();

 private:
  // What an early step decided: nothing to go on, or the stage's result.
  using Outcome = std::optional<base::Status>;

  void warnOnLowDiskSpace();
  // Rebuilds a missing metadata file from the stored text, or sends the
  // video back for a new metadata fetch.
  Outcome ensureMetadataFile();
  // Refreshes stale, unreadable or expiring metadata; skips a live stream.
  Outcome checkMetadata();
  Outcome refreshIfStale();
  Outcome checkParsedMetadata();
  // Fresh metadata from yt-dlp, stored and used from now on.
  base::Status refresh(std::string_view reason);
  // A refresh error that says something lasting about the video skips it;
  // any other leaves the old metadata in use (and logs `warning`).
  Outcome refreshFailed(const base::Error& err, std::string_view warning);
  base::Status downloadWithRetry();
  base::Status classify(const base::Error& err);
  base::Status skipLive(const downloader::VideoMetadata& metadata, const std::optional<base::Error>& cause);

  // download_attempt.cpp
  base::Status attempt();
  double rateLimitShare() const;
  struct ProgressSeen {
    std::set<std::string> keys;
    std::set<std::string> savedFractions;
  };
  void onProgress(const downloader::DownloadProgress& step, ProgressSeen& seen);

  std::string metadataAbsolutePath() const;

  Library& lib_;
  const base::Context& work_;
  const queries::Video& video_;
  const base::log::Logger log_;
  queries::Channel channel_;
  // Relative to the downloads folder; a refresh replaces it.
  std::string metadataPath_;
  // channel id/video id, relative to the downloads folder.
  std::string videoFolder_;
  bool refreshed_ = false;
};

}  // namespace library
