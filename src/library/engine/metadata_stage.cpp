// The first per-video stage: the channel's filters look at the video, yt-dlp
// writes its metadata file, the metadata is stored with status 15, and the
// filters look again now that duration, title and description are known.
// Every way out leaves the video in a defined status.
#include <chrono>
#include <filesystem>

#include "base/system_error.h"
#include "base/time_text.h"
#include "downloader/ytdlp_error.h"
#include "library/db/video_status.h"
#include "library/engine/failure_reason.h"
#include "library/engine/library.h"
#include "library/engine/metadata_checks.h"
#include "library/engine/stage_errors.h"
#include "library/intake/batch_manager.h"
#include "library/intake/incoming_video.h"
#include "library/intake/match_pipeline.h"
#include "library/intake/match_result.h"
#include "library/slots/skip_classification.h"
#include "library/slots/skip_kind.h"
#include "platform/durable_file.h"
#include "youtube/publish_date.h"

namespace library {

namespace {

using namespace std::chrono_literals;

constexpr int kMetadataWorkers = 5;
// Each metadata slot serves at most one video per fetch plus this pause.
constexpr base::Duration kMetadataSlotHold = 2s;
constexpr base::Duration kLiveRecheck = 2h;

}  // namespace

// One video's way through the stage.
class MetadataFetch {
 public:
  MetadataFetch(Library& lib, const base::Context& work, const queries::Video& video,
                const base::log::Logger& log)
      : lib_(lib),
        work_(work),
        video_(video),
        log_(log.with({{"id", video.ID}, {"youtube_id", video.YoutubeID}, {"tab", video.Tab}})) {}

  base::Status run() {
    auto channel = lib_.getChannelByID(video_.ChannelID);
    if (!channel) return base::fail(channel.error());
    auto pipeline = lib_.getPipeline(*channel);
    if (!pipeline) return base::fail(pipeline.error());

    IncomingVideo incoming;
    incoming.ID = video_.ID;
    incoming.YoutubeID = video_.YoutubeID;
    incoming.ChannelYoutubeID = channel->YoutubeID;
    incoming.DedupOverride = video_.DedupOverride != 0;
    incoming.PublishedAt = publishDate();
    if (auto passed = applyFilters(**pipeline, incoming, log_); !passed) return passed;

    log_.info("downloading metadata");
    auto path = lib_.downloader_->GetMetadata(work_, video_.YoutubeID,
                                              {downloader::WithPathPrefix(channel->YoutubeID)});
    if (!path) return metadataFailed(path.error());
    log_.info("metadata downloaded", {{"path", *path}});
    return storeAndRecheck(**pipeline, incoming, *path);
  }

 private:
  // The watch page's date; the zero time when it cannot be had.
  base::TimePoint publishDate() const {
    youtube::WatchPageOptions options;
    options.webHost = lib_.youtubeWebHost_;
    auto published = youtube::GetVideoPublishDate(work_, video_.YoutubeID, options);
    if (published) return *published;
    log_.debug("failed to retrieve alternative publish date", {{"err", published.error()}});
    return base::kZeroTime;
  }

  // Nothing when the pipeline lets the video go on; otherwise the
  // pipeline's error, or the rejection after it was recorded.
  base::Status applyFilters(const MatchPipeline& pipeline, const IncomingVideo& incoming,
                            const base::log::Logger& log) {
    auto verdict = pipeline.ApplyAll(incoming);
    if (!verdict) return base::fail(pipelineErrored(verdict.error()));
    if (*verdict == kProceed) return base::ok();
    return base::fail(reject(*verdict, log));
  }

  base::Error reject(const MatchResult& verdict, const base::log::Logger& log) {
    auto written =
        lib_.setVideoSkipped(video_.ID, skipKindForVerdict(verdict), base::Duration::zero(), verdict);
    if (!written) {
      // The worker takes a rejection for a success and would drop this.
      log.warn("failed to record filter rejection", {{"verdict", verdict}, {"err", written.error()}});
    }
    updateBatchProgress();
    return joinWriteFailure(filterRejection(verdict), written);
  }

  base::Status metadataFailed(const base::Error& err) {
    // The work was taken away (the channel's policy, a retry) or the engine
    // is stopping: the worker recovers the video from its current status,
    // and a failure written here would overwrite what took the work away.
    if (std::optional<base::Error> ended = work_.err()) {
      log_.info("metadata fetch interrupted", {{"err", err}});
      return base::fail(base::join({*ended, err}));
    }
    SkipClassification skip = classifySkipError(err);
    if (skip.skip) {
      log_.info("skipping video after metadata error", {{"skip_kind", skip.kind}, {"err", err}});
      auto written = lib_.setVideoSkipped(video_.ID, skip.kind, skip.recheckAfter, err.text());
      updateBatchProgress();
      if (!written) return base::fail(joinWriteFailure(err, written));
      // A bot check goes on to the worker, so the limiter slows down.
      if (skip.propagate) return base::fail(err);
      return base::ok();
    }
    const downloader::YTDLPError* classified = downloader::asYTDLPError(err);
    if (classified && classified->IsTransient()) {
      log_.info("transient metadata error, will retry", {{"err", err}});
    } else if (classified && classified->IsFatal()) {
      log_.info("skipping video after fatal metadata error", {{"skip_kind", kSkipFatal}, {"err", err}});
      auto written = lib_.setVideoSkipped(video_.ID, kSkipFatal, base::Duration::zero(), err.text());
      updateBatchProgress();
      return recorded(err, written);
    }
    return markFailed(err);
  }

  base::Status markFailed(const base::Error& err) {
    auto written = lib_.transitionVideoStatus(video_.ID, db::kStatusMetadataFailed, failureReasonOf(err));
    updateBatchProgress();
    return base::fail(joinWriteFailure(err, written));
  }

  base::Status storeAndRecheck(const MatchPipeline& pipeline, IncomingVideo& incoming,
                               const std::string& path) {
    // A file that cannot be read is a failure like any other: left in 10,
    // it would be put back and fail the same way at every start.
    auto metadata = lib_.downloader_->ParseMetadata(path);
    if (!metadata) return markFailed(metadata.error());
    base::TimePoint uploaded = metadata->UploadTime();
    base::log::Logger log =
        log_.with({{"title", metadata->Title},
                   {"published_at", base::isZero(uploaded) ? std::string() : base::formatRfc3339(uploaded)}});

    if (isLiveOrUpcomingMetadata(*metadata)) {
      log.info("skipping active/upcoming stream during metadata phase",
               {{"live_status", metadata->LiveStatus}});
      auto written = lib_.setVideoSkipped(video_.ID, kSkipLive, kLiveRecheck, liveSkipReason(*metadata));
      updateBatchProgress();
      return written;
    }

    std::filesystem::path file = lib_.downloader_->WorkDirPath({path});
    auto text = platform::readWholeFile(file);
    if (!text) return markFailed(base::wrap(text.error(), "failed to save metadata to db"));

    // The second pass decides before the video reaches 15: from there a
    // download worker may pick it at once, and would download (and upload)
    // a video the filters are about to reject.
    incoming.ApplyMetadata(*metadata);
    auto verdict = pipeline.ApplyAll(incoming);
    if (!verdict) return base::fail(pipelineErrored(verdict.error()));
    const bool proceed = *verdict == kProceed;
    auto saved = lib_.withTx([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
      std::optional<base::TimePoint> publishedAt;
      if (!base::isZero(uploaded)) publishedAt = uploaded;
      if (auto stored = q.SaveVideoMetadata(ctx, {metadata->Title, *text, publishedAt, video_.ID}); !stored) {
        return stored;
      }
      if (!proceed) return base::ok();
      return q.TransitionVideoStatus(ctx, {db::kStatusMetadataRetrieved, "", std::nullopt, video_.ID});
    });
    if (!saved) return saved;
    if (proceed) {
      updateBatchProgress();
      log.info("metadata processing complete");
      return base::ok();
    }
    base::Error rejected = reject(*verdict, log);
    std::error_code removeErr;
    std::filesystem::remove(file, removeErr);
    if (!removeErr) return base::fail(rejected);
    base::Error removal = base::systemError("remove " + file.string(), removeErr.value());
    log.warn("failed to remove metadata file of rejected video", {{"err", removal}});
    return base::fail(base::join({rejected, removal}));
  }

  // Only a video of a sync batch; a failure costs the batch a fresher count.
  void updateBatchProgress() {
    if (!video_.BatchID) return;
    if (auto updated = lib_.batchManager_->UpdateBatchProgress(lib_.stop_.ctx, *video_.BatchID); !updated) {
      log_.warn("failed to update batch progress", {{"err", updated.error()}});
    }
  }

  Library& lib_;
  const base::Context& work_;
  const queries::Video& video_;
  const base::log::Logger log_;
};

ErrorQueuePtr Library::ProcessMetadata() {
  return spawnMetadataWorkers(kMetadataWorkers, pickWith(&queries::Queries::PickQueuedVideoForMetadata),
                              [this](const queries::Video& video, const base::log::Logger& log) {
                                return processMetadataVideo(video, log);
                              });
}

base::Status Library::processMetadataVideo(const queries::Video& video, const base::log::Logger& log) {
  // A metadata fetch runs under the stop signal: pausing and the download
  // and upload interruptions let it finish.
  return processPickedVideo(
      video, log, [this] { return stop_.ctx; },
      [&](const base::Context& work, const queries::Video& picked) -> base::Status {
        base::Status fetched = fetchMetadata(work, picked, log);
        if (!fetched && !base::is(fetched.error(), ErrRejectedByFilters)) {
          metadataRateLimiter_->RecordError(fetched.error());
          return fetched;
        }
        metadataRateLimiter_->RecordSuccess();
        // Still holding the metadata slot.
        (void)clock_->sleep(stop_.ctx, kMetadataSlotHold);
        return base::ok();
      });
}

base::Status Library::fetchMetadata(const base::Context& work, const queries::Video& video,
                                    const base::log::Logger& log) {
  return MetadataFetch(*this, work, video, log).run();
}

}  // namespace library
