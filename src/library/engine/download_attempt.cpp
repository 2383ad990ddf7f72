// One download attempt: a short random pause, yt-dlp's download with its
// progress stored and sent to the page, then the files registered.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "base/strings.h"
#include "downloader/download_options.h"
#include "library/engine/library.h"
#include "library/engine/video_download.h"

namespace library {

namespace {

// Every attempt, the retry after fresh metadata included, waits this long
// first, so that downloads do not start in lockstep.
constexpr int kAttemptPauseMinSeconds = 5;
constexpr int kAttemptPauseMaxSeconds = 8;

DownloadProgressEvent eventFor(const queries::Video& video) {
  DownloadProgressEvent event;
  event.VideoID = video.ID;
  event.YoutubeID = video.YoutubeID;
  return event;
}

}  // namespace

base::Status VideoDownload::attempt() {
  lib_.randomSleep(work_, kAttemptPauseMinSeconds, kAttemptPauseMaxSeconds);
  std::vector<downloader::DownloadOption> options = {downloader::WithPathPrefix(channel_.YoutubeID),
                                                     downloader::WithFormatRetry(true),
                                                     downloader::WithRateLimitMBps(rateLimitShare())};
  downloader::DownloadChannels run =
      lib_.downloader_->Download(work_, video_.YoutubeID, metadataPath_, options);
  // The progress is read to its end here, before the outcome: nothing of
  // this attempt can then be stored or sent after the video reached 25.
  ProgressSeen seen;
  while (auto step = run.DownloadProgress().recv()) onProgress(*step, seen);
  if (auto failure = run.Err().recv()) return base::fail(*failure);

  DownloadProgressEvent finished = eventFor(video_);
  finished.Status = "finished";
  finished.Progress = 1;
  lib_.emitDownloadProgress(finished);

  downloader::DownloadResult result = run.Result();
  auto total = lib_.addVideoFiles(result.Files(), video_, videoFolder_);
  if (!total) return base::fail(total.error());
  log_.info("video downloaded", {{"total_size", *total}, {"files", base::join(result.StreamFiles, ", ")}});
  return base::ok();
}

double VideoDownload::rateLimitShare() const {
  double total = lib_.GetDownloadRateLimit();
  if (total <= 0) return 0;
  return total / std::max(1, GetSize(lib_.getDownloadRateLimiter()));
}

void VideoDownload::onProgress(const downloader::DownloadProgress& step, ProgressSeen& seen) {
  if (step.Status == downloader::kStatusRetrying) {
    log_.info("download retrying", {{"attempt", step.RetryAttempt},
                                    {"max_attempts", step.RetryMaxAttempts},
                                    {"wait_seconds", step.RetryWaitSeconds},
                                    {"reason", step.RetryReason}});
    DownloadProgressEvent notice = eventFor(video_);
    notice.Status = step.Status;
    notice.RetryAttempt = static_cast<int>(step.RetryAttempt);
    notice.RetryMaxAttempts = static_cast<int>(step.RetryMaxAttempts);
    notice.RetryWaitSeconds = static_cast<int>(step.RetryWaitSeconds);
    notice.RetryReason = step.RetryReason;
    lib_.emitDownloadProgress(notice);
    return;
  }

  // yt-dlp repeats itself; one save and one event per two-decimal step
  // keeps a download at about a hundred of each per file.
  double fraction = step.Percentage();
  std::string percent = fmt::format("{:.2f}", fraction);
  std::string file = std::filesystem::path(std::string(base::trimSpace(step.Filename))).filename().string();
  if (!seen.keys.insert(percent + "|" + step.Status + "|" + file).second) return;
  log_.debug("download progress", {{"status", step.Status},
                                   {"file", file},
                                   {"percent", percent},
                                   {"downloaded_bytes", step.DownloadedBytes()},
                                   {"total_bytes", step.TotalBytes()}});
  if (seen.savedFractions.insert(percent).second) {
    auto saved = lib_.withDB([&](const base::Context& ctx, const queries::Queries& q) {
      return q.SaveVideoProgress(ctx, {fraction, video_.ID});
    });
    if (!saved) log_.warn("failed to save progress", {{"err", saved.error().text()}});
  }

  DownloadProgressEvent event = eventFor(video_);
  event.Status = step.Status;
  event.Progress = fraction;
  event.DownloadedBytes = step.DownloadedBytes();
  event.TotalBytes = step.TotalBytes();
  event.Speed = step.Speed;
  event.ETA = step.ETA;
  lib_.emitDownloadProgress(event);
}

void Library::randomSleep(const base::Context& ctx, int lowSeconds, int highSeconds) {
  thread_local std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<int> seconds(std::min(lowSeconds, highSeconds),
                                             std::max(lowSeconds, highSeconds));
  (void)clock_->sleep(ctx, std::chrono::seconds(seconds(rng)));
}

}  // namespace library
