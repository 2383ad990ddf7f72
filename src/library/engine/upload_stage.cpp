// The last per-video stage: the video's package goes to the upload service
// by the resumable upload, under the channel's token and the upload
// time-out, and the video's local files go once it is through. The worker
// writes the outcome (35, or 33 after a failure); an interruption leaves
// the remote id and the package for the next attempt to take up.
#include <filesystem>
#include <optional>

#include "base/file.h"
#include "library/db/video_status.h"
#include "library/engine/failure_reason.h"
#include "library/engine/interruption.h"
#include "library/engine/library.h"
#include "library/engine/runtime_settings.h"
#include "library/intake/tus_service.h"
#include "storage/throttled_read_seeker.h"

namespace library {

namespace {

constexpr int kUploadWorkers = 20;

UploadProgressEvent uploadEventFor(const queries::Video& video, std::string status) {
  UploadProgressEvent event;
  event.VideoID = video.ID;
  event.YoutubeID = video.YoutubeID;
  event.Status = std::move(status);
  return event;
}

}  // namespace

ErrorQueuePtr Library::ProcessUploads() {
  StagePool pool;
  pool.workers = kUploadWorkers;
  pool.pick = pickWith(&queries::Queries::PickDownloadedVideo);
  pool.process = [this](const queries::Video& video, const base::log::Logger& log) {
    return processUploadVideo(video, log);
  };
  pool.successStatus = db::kStatusUploaded;
  pool.failureStatus = db::kStatusUploadFailed;
  pool.limiter = uploadSlots();
  pool.timedOutUpload = [this](const queries::Video& video, const base::log::Logger& log) {
    return tryMarkTimedOutUploadAsUploaded(video, log);
  };
  return spawnWorkers(std::move(pool));
}

base::Status Library::processUploadVideo(const queries::Video& video, const base::log::Logger& log) {
  // Under the current upload work signal, which pausing, the upload
  // interruptions and a channel's cancellation end.
  return processPickedVideo(
      video, log, [this] { return getUploadWorkCtx(); },
      [&](const base::Context& work, const queries::Video& picked) {
        return UploadVideo(work, picked, log);
      });
}

base::Status Library::UploadVideo(const base::Context& work, const queries::Video& video,
                                  const base::log::Logger& workerLog) {
  const base::log::Logger log = workerLog.with({{"process", "upload"}, {"youtube_id", video.YoutubeID}});
  auto package = prepareUploadPackage(work, video, log);
  if (!package) return base::fail(package.error());
  if (package->resume) {
    log.info("resuming upload", {{"name", package->path}, {"remote_id", package->remoteID}});
    UploadProgressEvent resuming = uploadEventFor(video, "resuming");
    resuming.Resumed = true;
    emitUploadProgress(resuming);
  } else {
    log.info("video package written", {{"name", package->path}});
  }

  if (auto uploaded = uploadPackage(work, *package, video, log); !uploaded) {
    const base::Error& err = uploaded.error();
    if (isTransientWorkInterruption(err)) {
      log.info("upload interrupted; handing back to retry loop", {{"reason", compactFailureReason(err)}});
    } else {
      log.error("failed to upload package", {{"err", err}});
    }
    return uploaded;
  }

  // The service has the package now. That is recorded before the files go:
  // a video left in 30 without its files (the process killed in between)
  // would be taken for one never uploaded at the next start. When the
  // record cannot be written (the engine stopping), the files stay, so that
  // the next attempt takes up the finished upload instead of downloading
  // the video again for a second one. The worker's own 35 after this
  // changes nothing.
  auto recorded = withDB([&](const base::Context& ctx, const queries::Queries& q) {
    return q.TransitionVideoStatus(ctx, {db::kStatusUploaded, "", std::nullopt, video.ID});
  });
  if (!recorded) {
    if (stop_.ctx.done()) {
      log.info("upload finished while stopping; files kept for the next start");
    } else {
      log.warn("failed to record the finished upload; files kept", {{"err", recorded.error()}});
    }
    return base::ok();
  }
  // The upload went through, and a clean-up that cannot run does not undo
  // that: the video is uploaded all the same.
  if (auto cleaned = cleanupVideo(package->path, video); !cleaned) {
    log.error("failed to cleanup video", {{"err", cleaned.error()}});
  }
  UploadProgressEvent done = uploadEventFor(video, "uploaded");
  done.Progress = 1;
  emitUploadProgress(done);
  return base::ok();
}

base::Status Library::uploadPackage(const base::Context& work, const UploadPackage& package,
                                    const queries::Video& video, const base::log::Logger& log) {
  auto file = base::File::open(package.path);
  if (!file) return base::fail(file.error());
  auto channel = getChannelByID(video.ChannelID);
  if (!channel) return base::fail(base::wrap(channel.error(), "error retrieving channel for video"));
  TusUploader uploader = tus_->NewUploader(channel->YoutubeID, channel->AccessToken);

  std::optional<storage::ThrottledReadSeeker> throttled;
  base::SeekableReader* input = &*file;
  if (GetUploadRateLimit() > 0) {
    // The rate is asked on every read, so each upload's share follows the
    // number of uploads running.
    throttled.emplace(
        *file, 0, [this] { return uploadRateMBps(); }, *clock_);
    input = &*throttled;
  }

  base::CancelableContext bounded = base::withTimeout(work, timeouts_.Upload, *clock_);
  const std::string artifactID = std::filesystem::path(package.path).filename().string();
  // Declared after the input: the stream's last reference joins the
  // transfer, which reads the input until then.
  // A new package comes with its digest; a kept one has none, and is read
  // for it only when its upload is gone and must be created again.
  auto started =
      uploader.Upload(bounded.ctx, *input, video.AppVersion, video.YoutubeID, artifactID, package.remoteID,
                      package.checksum, {storage::WithClock(*clock_), storage::WithLogger(log)});
  if (!started) return base::fail(started.error());

  if (!started->id.empty()) {
    auto saved = withDB([&](const base::Context& ctx, const queries::Queries& q) {
      return q.SaveVideoRemoteID(ctx, {started->id, video.ID});
    });
    if (!saved) log.warn("failed to save remote id", {{"err", saved.error()}});
  } else {
    log.warn("no remote id returned for upload", {{"existing_remote_id", package.remoteID}});
  }
  return followUploadStream(bounded.ctx, *started->stream, video, package.resume, log);
}

base::Status Library::followUploadStream(const base::Context& bounded, async::Result<std::string>& stream,
                                         const queries::Video& video, bool resumed,
                                         const base::log::Logger& log) {
  bool finished = false;
  while (std::optional<async::Event<std::string>> event = stream.Events().recv()) {
    switch (event->Type) {
      case async::EventType::kError:
        return base::fail(event->Error.value_or(base::Error("upload failed")));
      case async::EventType::kResult:
        finished = true;
        break;
      case async::EventType::kProgress: {
        if (!event->Progress) break;
        const async::ProgressInfo& info = *event->Progress;
        auto saved = withDB([&](const base::Context& ctx, const queries::Queries& q) {
          return q.SaveVideoProgress(ctx, {info.Percentage, video.ID});
        });
        if (!saved) log.warn("failed to save upload progress", {{"err", saved.error()}});
        UploadProgressEvent progress = uploadEventFor(video, "uploading");
        progress.Progress = info.Percentage;
        progress.UploadedBytes = info.UploadedBytes;
        progress.TotalBytes = info.TotalBytes;
        progress.Resumed = resumed;
        emitUploadProgress(progress);
        break;
      }
    }
  }
  if (finished) return base::ok();
  // No final event: never a success, whatever ended the stream.
  if (auto ended = bounded.err()) return base::fail(*ended);
  return base::fail(ErrUploadEndedWithoutResult);
}

double Library::uploadRateMBps() const {
  const double total = GetUploadRateLimit();
  if (total <= 0) return 0;
  return total / uploadRateWorkers(currentWorkerCounts().uploads, currentActiveWorkerCounts().uploads);
}

}  // namespace library
