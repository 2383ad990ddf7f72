// The second per-video stage: the video's metadata file is made present and
// fresh enough for yt-dlp to use its signed format addresses, the streams
// are downloaded, and the files are registered with status 25. A download
// refused with a 403 or an expiry message gets fresh metadata and one more
// attempt. Failures are told apart into interruptions (the worker puts the
// video back), skips, and plain failures (23).
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "base/file.h"
#include "base/system_error.h"
#include "base/time_text.h"
#include "downloader/youtube_ids.h"
#include "downloader/ytdlp_error.h"
#include "library/db/video_status.h"
#include "library/engine/failure_reason.h"
#include "library/engine/interruption.h"
#include "library/engine/library.h"
#include "library/engine/metadata_checks.h"
#include "library/engine/stage_errors.h"
#include "library/engine/video_download.h"
#include "library/intake/disk_space_info.h"
#include "library/slots/skip_classification.h"
#include "library/slots/skip_kind.h"
#include "platform/durable_file.h"

namespace library {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr int kDownloadWorkers = 20;
// Measured from the file's modification time. The reason text in refreshIfStale spells out 12h and
// has to change along with this.
constexpr base::Duration kStaleMetadataAge = 12h;
// Addresses that run out within this time count as expired already, so that a download does not
// start on them.
constexpr base::Duration kExpiryMargin = 15min;
constexpr base::Duration kLiveRecheck = 2h;

// Empty when the file cannot be examined; refreshIfStale then takes it as not stale.
std::optional<base::TimePoint> modificationTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return base::TimePoint(std::chrono::duration_cast<base::TimePoint::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// An error while looking counts as absent, unlike the first test in ensureMetadataFile.
bool fileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Writes in place, so a failure midway can leave a partial file behind. If that file does not
// parse, checkParsedMetadata fetches a new one.
base::Status writeMetadataFile(const std::string& path, const std::string& text) {
  auto file = base::File::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (!file) return base::fail(file.error());
  if (auto written = file->writeAll(std::as_bytes(std::span(text.data(), text.size()))); !written) {
    return written;
  }
  // Closing can still report a failed write, so its status is the result.
  return file->close();
}

}  // namespace

VideoDownload::VideoDownload(Library& lib, const base::Context& work, const queries::Video& video,
                             const base::log::Logger& log)
    : lib_(lib),
      work_(work),
      video_(video),
      log_(log.with({{"id", video.ID}, {"youtube_id", video.YoutubeID}, {"tab", video.Tab}})) {}

// Runs the steps in a fixed order: channel, id checks, paths, metadata, download. An Outcome with
// a value is the final status and ends the run; an empty one means carry on. Success does not
// always mean a downloaded video: a live stream found before the download ends in success too,
// once its skip is written.
base::Status VideoDownload::run() {
  warnOnLowDiskSpace();
  auto channel = lib_.getChannelByID(video_.ChannelID);
  if (!channel) return base::fail(channel.error());
  channel_ = std::move(*channel);
  // The ids become folder names: only ids of YouTube's form may.
  if (auto checked = downloader::checkChannelID(channel_.YoutubeID); !checked)
    return classify(checked.error());
  if (auto checked = downloader::checkVideoID(video_.YoutubeID); !checked) return classify(checked.error());
  // Both paths are relative to the downloader's work folder, the form ParseMetadata takes;
  // metadataAbsolutePath gives the full one for direct file access.
  videoFolder_ = channel_.YoutubeID + "/" + video_.YoutubeID;
  metadataPath_ = videoFolder_ + "/" + video_.YoutubeID + ".info.json";

  if (Outcome decided = ensureMetadataFile()) return *decided;
  log_.info("downloading video");
  if (Outcome decided = checkMetadata()) return *decided;

  base::Status first = attempt();
  if (first) return base::ok();
  base::Error err = first.error();
  // There is one retry at most: if the second attempt also fails on expiry, its error goes
  // straight to classify.
  if (isExpiredInfoJSONDownloadError(err)) {
    log_.warn("download failed (likely expired metadata); refreshing and retrying once", {{"err", err}});
    if (auto fresh = refresh("download failed with 403/expired"); !fresh) {
      // When the failed refresh decides nothing, `err` still holds the first attempt's error, and
      // that is what gets classified.
      if (Outcome decided = refreshFailed(fresh.error(), "failed to refresh metadata after download error")) {
        return *decided;
      }
    } else {
      base::Status second = attempt();
      if (second) return base::ok();
      err = second.error();
    }
  }
  return classify(err);
}

// Advice for the log alone: neither low space nor a failed space check stops the download. The
// shift turns bytes into GiB, for example 5368709120 >> 30 is 5.
void VideoDownload::warnOnLowDiskSpace() {
  auto space = lib_.GetDiskSpace();
  if (!space || !space->IsLow) return;
  log_.info("low disk space - download may fail",
            {{"available_gb", space->AvailableGB}, {"min_required_gb", kLowDiskSpaceBytes >> 30}});
}

// Worked out anew on each call because refresh may replace metadataPath_.
std::string VideoDownload::metadataAbsolutePath() const {
  return lib_.downloader_->WorkDirPath({metadataPath_});
}

// Gives a value only after trying to send the video back to the queue; in all other cases a file
// is present, or presumed so, and the run goes on.
VideoDownload::Outcome VideoDownload::ensureMetadataFile() {
  std::string path = metadataAbsolutePath();
  std::error_code ec;
  // If the path cannot be examined, the file is presumed present, so an access problem neither
  // overwrites it nor sends the video back.
  if (fs::exists(path, ec) || ec) return std::nullopt;
  if (!video_.Metadata.empty()) {
    log_.info("metadata file missing, reconstructing from database");
    // Tests `ec` and not the return value, which is also false when the folder already exists.
    if (fs::create_directories(fs::path(path).parent_path(), ec); ec) {
      log_.warn("failed to create metadata directory", {{"err", base::systemError("mkdir", ec.value())}});
    } else if (auto written = writeMetadataFile(path, video_.Metadata); !written) {
      log_.warn("failed to reconstruct metadata file", {{"err", written.error()}});
    } else {
      log_.info("metadata file reconstructed from database");
    }
  }
  // The disk decides, not the result of the write above, so this one test covers an empty Metadata
  // column, a failed mkdir and a failed write.
  if (fileExists(path)) return std::nullopt;
  log_.warn("metadata file missing and cannot reconstruct, re-queueing for metadata fetch");
  auto moved = lib_.transitionVideoStatus(video_.ID, db::kStatusQueued, "metadata file missing");
  // Returned as a failure even when the status change succeeded, because no video was downloaded.
  return base::fail(joinWriteFailure(base::Error("metadata file missing: " + path), moved));
}

VideoDownload::Outcome VideoDownload::checkMetadata() {
  if (Outcome decided = refreshIfStale()) return decided;
  // A file fetched a moment ago is not checked again for expiry or a live stream. After a
  // tolerated refresh failure refreshed_ is still false, so the old file does go through those
  // checks.
  if (refreshed_) return std::nullopt;
  return checkParsedMetadata();
}

VideoDownload::Outcome VideoDownload::refreshIfStale() {
  auto modified = modificationTime(metadataAbsolutePath());
  if (!modified) return std::nullopt;
  base::Duration age = lib_.clock_->now() - *modified;
  // Exactly 12 hours still passes. A modification time in the future gives a negative age and
  // passes too.
  if (age <= kStaleMetadataAge) return std::nullopt;
  log_.info("metadata file is stale, refreshing", {{"age", std::chrono::round<std::chrono::minutes>(age)}});
  auto fresh = refresh("info json older than 12h");
  if (fresh) return std::nullopt;
  return refreshFailed(fresh.error(), "failed to refresh stale metadata; proceeding with existing");
}

// Looks for three things in turn: a file that does not parse, a live or upcoming stream, and
// addresses about to expire. The first and last lead to a refresh, the second to a skip without a
// download.
VideoDownload::Outcome VideoDownload::checkParsedMetadata() {
  auto metadata = lib_.downloader_->ParseMetadata(metadataPath_);
  if (!metadata) {
    auto fresh = refresh("info json parse failed");
    if (fresh) return std::nullopt;
    return refreshFailed(fresh.error(),
                         "failed to refresh metadata after parse error; proceeding with existing");
  }
  if (isLiveOrUpcomingMetadata(*metadata)) {
    log_.info("skipping active/upcoming stream during download phase",
              {{"live_status", metadata->LiveStatus}});
    // No error led here, so there is no cause to pass and the result of the status write becomes
    // the result of the run.
    return skipLive(*metadata, std::nullopt);
  }
  base::TimePoint expires = metadataExpiryTime(*metadata);
  // A zero expiry means none is known, and the file is used as it is. With 20 minutes left the
  // download goes ahead; with exactly 15, or with the time already past, the metadata is
  // refreshed.
  if (base::isZero(expires) || expires - lib_.clock_->now() > kExpiryMargin) return std::nullopt;
  auto fresh = refresh("info json expired/expiring (expires=" + base::formatRfc3339Local(expires) + ")");
  if (fresh) return std::nullopt;
  return refreshFailed(fresh.error(), "failed to refresh expiring metadata; proceeding with existing");
}

// Fetches new metadata and takes it over only once it has been parsed and read back. An earlier
// failure leaves metadataPath_ and refreshed_ as they were, which lets callers go on with the
// existing file.
base::Status VideoDownload::refresh(std::string_view reason) {
  log_.info("refreshing metadata before download", {{"reason", reason}});
  auto path = lib_.downloader_->GetMetadata(work_, video_.YoutubeID,
                                            {downloader::WithPathPrefix(channel_.YoutubeID)});
  if (!path) return base::fail(path.error());
  auto metadata = lib_.downloader_->ParseMetadata(*path);
  if (!metadata) return base::fail(metadata.error());
  auto text = platform::readWholeFile(lib_.downloader_->WorkDirPath({*path}));
  if (!text) return base::fail(text.error());
  // The file on disk is what the download uses; a failed store only leaves
  // the older text in the row.
  (void)lib_.withTx([&](const base::Context& ctx, const queries::Queries& q) {
    base::TimePoint uploaded = metadata->UploadTime();
    std::optional<base::TimePoint> publishedAt;
    // A missing upload time is passed as no value, not as the clock's zero time.
    if (!base::isZero(uploaded)) publishedAt = uploaded;
    return q.SaveVideoMetadata(ctx, {metadata->Title, *text, publishedAt, video_.ID});
  });
  metadataPath_ = *path;
  refreshed_ = true;
  return base::ok();
}

// Decides whether a failed refresh ends the run. Skip errors come first because they bring their
// own kind and recheck delay; other fatal yt-dlp errors are skipped with a zero delay. Anything
// else is logged with `warning`, and the empty result tells the caller to continue with what it
// has.
VideoDownload::Outcome VideoDownload::refreshFailed(const base::Error& err, std::string_view warning) {
  SkipClassification skip = classifySkipError(err);
  if (skip.skip) {
    log_.info("skipping video after metadata refresh error", {{"skip_kind", skip.kind}, {"err", err}});
    return recorded(err, lib_.setVideoSkipped(video_.ID, skip.kind, skip.recheckAfter, err.text()));
  }
  if (const downloader::YTDLPError* classified = downloader::asYTDLPError(err);
      classified && classified->IsFatal()) {
    log_.info("skipping video after fatal metadata refresh error", {{"skip_kind", kSkipFatal}, {"err", err}});
    return recorded(err, lib_.setVideoSkipped(video_.ID, kSkipFatal, base::Duration::zero(), err.text()));
  }
  log_.warn(warning, {{"err", err}});
  return std::nullopt;
}

// With a `cause`, that error is reported together with the result of the write; without one, a
// successful write makes the run a success.
base::Status VideoDownload::skipLive(const downloader::VideoMetadata& metadata,
                                     const std::optional<base::Error>& cause) {
  auto written = lib_.setVideoSkipped(video_.ID, kSkipLive, kLiveRecheck, liveSkipReason(metadata));
  if (!cause) return written;
  return recorded(*cause, written);
}

// Turns an error into the video's next status, and the order of the tests matters. Interruptions
// and cancellations come first and write no status, so that stopping the work does not mark the
// video as skipped or failed. Skips follow, and what is left becomes kStatusDownloadFailed.
base::Status VideoDownload::classify(const base::Error& err) {
  if (isInterruptedDownloadArtifact(work_, err)) {
    // yt-dlp was stopped before it finished the streams; not a failure.
    log_.info("download interrupted before stream finalization; requeueing", {{"err", err}});
    // The original error is replaced so that the caller sees a plain cancellation.
    return base::fail(base::ErrCanceled);
  }
  if (base::is(err, base::ErrCanceled)) return base::fail(err);
  // A stream that is live or has not begun can fail this way, so the metadata is consulted before
  // the error is judged on its own. If it does not parse or shows no such stream, the general
  // rules below apply.
  if (base::is(err, downloader::ErrNoSuitableFormat)) {
    auto metadata = lib_.downloader_->ParseMetadata(metadataPath_);
    if (metadata && isLiveOrUpcomingMetadata(*metadata)) {
      log_.info("skipping no-format active/upcoming stream",
                {{"live_status", metadata->LiveStatus}, {"err", err}});
      return skipLive(*metadata, err);
    }
  }
  SkipClassification skip = classifySkipError(err);
  if (skip.skip) {
    log_.info("skipping video after download error", {{"skip_kind", skip.kind}, {"err", err}});
    return recorded(err, lib_.setVideoSkipped(video_.ID, skip.kind, skip.recheckAfter, err.text()));
  }
  const downloader::YTDLPError* classified = downloader::asYTDLPError(err);
  // A transient error gets the same failed status as an unclassified one; this branch changes only
  // the log.
  if (classified && classified->IsTransient()) {
    log_.info("transient download error, will retry", {{"err", err}});
  } else if (classified && classified->IsFatal()) {
    log_.info("skipping video after fatal download error", {{"skip_kind", kSkipFatal}, {"err", err}});
    return recorded(err, lib_.setVideoSkipped(video_.ID, kSkipFatal, base::Duration::zero(), err.text()));
  }
  auto moved = lib_.transitionVideoStatus(video_.ID, db::kStatusDownloadFailed, failureReasonOf(err));
  // The failure is announced only once the status is stored, so the event does not run ahead of
  // the row.
  if (moved) lib_.emitFailureProgress(db::kStatusDownloadFailed, err, video_);
  return base::fail(joinWriteFailure(err, moved));
}

ErrorQueuePtr Library::ProcessDownloads() {
  StagePool pool;
  pool.workers = kDownloadWorkers;
  pool.pick = pickWith(&queries::Queries::PickMetadataReadyVideo);
  // Captures `this`, so the library must outlive the workers.
  pool.process = [this](const queries::Video& video, const base::log::Logger& log) {
    return processDownloadVideo(video, log);
  };
  // The stage writes every status itself.
  pool.limiter = downloadSlots();
  return spawnWorkers(std::move(pool));
}

// The signal is passed as a function, so it is asked for when a video is processed and not once
// when the pool starts; a signal replaced in between is then picked up.
base::Status Library::processDownloadVideo(const queries::Video& video, const base::log::Logger& log) {
  // Under the current download work signal, which pausing, the download
  // interruptions and a channel's cancellation end.
  return processPickedVideo(
      video, log, [this] { return getDownloadWorkCtx(); },
      [&](const base::Context& work, const queries::Video& picked) {
        return downloadVideo(work, picked, log);
      });
}

base::Status Library::downloadVideo(const base::Context& work, const queries::Video& video,
                                    const base::log::Logger& log) {
  // One object per video: metadataPath_, refreshed_ and the other fields start afresh and carry
  // nothing over to the next.
  return VideoDownload(*this, work, video, log).run();
}

}  // namespace library
