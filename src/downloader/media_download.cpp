// The media download: attempts of the streaming run with waits between
// them, the format fallback ladder, and one clean retry after an HTTP 416.
//
// One task runs the loop; each attempt adds a forwarder thread that passes
// the run's progress steps on. The loop joins the forwarder before it goes
// on, so the steps of an attempt always come before the retry notice that
// follows it, and none is lost to the closing of the queues.
#include <fmt/format.h>
#include <sys/stat.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <variant>

#include "base/system_error.h"
#include "downloader/downloader.h"
#include "downloader/retry_table.h"
#include "downloader/truncate_error.h"
#include "downloader/youtube_ids.h"
#include "downloader/ytdlp_error.h"

namespace downloader {
namespace {

// Attempts are counted from 0 in the loop, so the last ordinary one is 2. A clean retry after an
// HTTP 416 can add one more.
constexpr int kAttemptLimit = 3;
constexpr std::string_view kFallbackExtractorArgs =
    "youtube:player-client=default,-tv,web_safari,web_embedded";
constexpr std::string_view kFormatRetryReason = "Format not available, trying alternative";
constexpr std::string_view kCleanRetryReason = "HTTP 416 range mismatch, retrying clean download";
constexpr size_t kRetryReasonLength = 100;

// A single file with video and audio, for a video whose formats do not
// fit the preset's pair.
std::string singleFileFallback(std::string_view selector) {
  // The match is on the whole selector text, so only an unchanged preset keeps its height cap and
  // codec limits. Any other selector falls back to the best single mp4 of whatever height.
  if (selector == FormatFilter720p) return "best[ext=mp4][vcodec!*=av01][vcodec!*=vp09][height<=720]";
  if (selector == FormatFilter480p) return "best[ext=mp4][vcodec!*=av01][vcodec!*=vp09][height<=480]";
  if (selector == FormatFilter1080p) return "best[ext=mp4][vcodec!*=av01][vcodec!*=vp09][height<=1080]";
  return "best[ext=mp4]";
}

// The attempt given is the one that just failed, counted from 1. The maximum stays at
// kAttemptLimit even when a clean retry has raised the loop's own limit, so the notice before that
// extra run reads 3 of 3.
DownloadProgress retryNotice(int attempt, int waitSeconds, std::string reason) {
  DownloadProgress notice;
  notice.Status = std::string(kStatusRetrying);
  notice.RetryAttempt = attempt;
  notice.RetryMaxAttempts = kAttemptLimit;
  notice.RetryWaitSeconds = waitSeconds;
  notice.RetryReason = std::move(reason);
  return notice;
}

using DownloadEnd = std::variant<DownloadResult, base::Error>;

}  // namespace

// Holds what one download needs after Download has returned: shared ownership of the downloader
// and the queues, and the option list that grows from attempt to attempt. Each failure either ends
// the loop or changes the options, waits and runs yt-dlp again.
class DownloadLoop {
 public:
  DownloadLoop(std::shared_ptr<const Downloader> downloader, std::shared_ptr<DownloadQueues> out,
               base::log::Logger log, std::string videoID, std::string metadataFile,
               std::vector<DownloadOption> optionList)
      : downloader_(std::move(downloader)),
        out_(std::move(out)),
        log_(std::move(log)),
        videoID_(std::move(videoID)),
        metadataFile_(std::move(metadataFile)),
        optionList_(std::move(optionList)),
        options_(applyDownloadOptions(optionList_)) {}

  // Sends one result or one error, then closes the queues. The close must come last, as it ends
  // the stream for whoever reads them.
  void run(const base::Context& ctx) {
    DownloadEnd end = attempts(ctx);
    if (auto* result = std::get_if<DownloadResult>(&end)) {
      out_->sendResult(std::move(*result));
    } else {
      out_->error(std::get<base::Error>(end));
    }
    out_->close();
  }

 private:
  DownloadEnd attempts(const base::Context& ctx) {
    // Read once before the loop, so the single-file fallback is chosen by the selector the
    // download began with.
    FormatFilter inForce = options_.formatFilter.value_or(downloader_->FormatFilter());
    int limit = kAttemptLimit;
    bool cleanRetryGranted = false;
    for (int j = 0; j < limit; ++j) {
      std::optional<base::Error> failure = attempt(ctx);
      if (!failure) {
        // A failure to build the result ends the download without another attempt, since the run
        // itself has succeeded.
        auto result = downloader_->buildDownloadResult(videoID_, metadataFile_, options_);
        if (!result) return result.error();
        return std::move(*result);
      }
      const base::Error& err = *failure;
      // This test comes before the others so that a cancelled or timed-out context is not taken
      // for a failure worth retrying.
      if (base::isContextError(err)) return err;
      if (const YTDLPError* classified = asYTDLPError(err); classified && classified->IsFatal()) {
        log_.warn("fatal video download error", {{"err", err}, {"attempt", j}});
        return err;
      }

      std::string reason;
      if (base::is(err, ErrNoSuitableFormat)) {
        // Without the formatRetry option the first format error is final. With it, attempts 0 and
        // 1 each have a rung to climb, and from attempt 2 on there is none left.
        if (!options_.formatRetry || j >= 2) {
          log_.info("fatal format error", {{"attempt", j}, {"err", err.text()}});
          return err;
        }
        climbFormatLadder(j, inForce, err);
        reason = kFormatRetryReason;
      } else if (!cleanRetryGranted && j == limit - 1 && IsHTTPRangeNotSatisfiable(err)) {
        // Only a 416 on the last attempt gets here; an earlier one is retried like other errors.
        // At j = 2 the limit goes from 3 to 4, which allows one run with j = 3. The flag keeps a
        // second 416 from raising the limit again.
        ++limit;
        grantCleanRetry(j, limit);
        cleanRetryGranted = true;
        reason = kCleanRetryReason;
      } else if (j == limit - 1) {
        log_.warn("exhausted video download attempts", {{"attempt", j}, {"err", err}});
        return err;
      } else {
        log_.info("retrying video download after error", {{"attempt", j}, {"err", err.text()}});
        reason = truncateError(err.text(), kRetryReasonLength);
      }

      int backoff = retryWaitSeconds(j);
      log_.info("waiting before retry",
                {{"attempt", j + 1}, {"backoff_seconds", backoff}, {"reason", reason}});
      // Sent before the wait, so the reader can show the reason and the seconds while the wait
      // lasts.
      out_->sendProgress(ctx, retryNotice(j + 1, backoff, std::move(reason)));
      if (auto slept = downloader_->clock().sleep(ctx, std::chrono::seconds(backoff)); !slept) {
        return slept.error();
      }
    }
    return base::Error("download ended without result after retries");
  }

  // One streaming run; nothing when it ended without an error.
  std::optional<base::Error> attempt(const base::Context& ctx) {
    // The arguments are built anew for each attempt, which is how options added after a failure
    // reach yt-dlp.
    DownloadChannels run =
        downloader_->call(ctx, downloader_->buildDownloadArgs(videoID_, metadataFile_, options_));
    // The thread uses this frame's run and ctx by reference, so it must be joined before the
    // function returns.
    auto forwarder = startThread([&] {
      while (auto step = run.DownloadProgress().recv()) out_->sendProgress(ctx, std::move(*step));
    });
    if (!forwarder) return forwarder.error();
    // Blocks until the run reports an error or its error queue ends empty, which counts as
    // success.
    std::optional<base::Error> failure = run.Err().recv();
    // The run closes its progress queue as it ends, which ends the forwarder.
    forwarder->join();
    return failure;
  }

  // Each rung stays in force for every later attempt.
  void climbFormatLadder(int j, const FormatFilter& inForce, const base::Error& err) {
    // The rung follows the attempt number, not the count of format errors. If attempt 0 fails for
    // another reason and attempt 1 on the format, the second rung is taken and the first is
    // skipped. This first rung keeps the format selector and changes only the extractor arguments
    // and the minimum of stream files.
    if (j == 0) {
      addOptions({WithExtractorArgs(std::string(kFallbackExtractorArgs)), withMinStreamFiles(1)});
      log_.info("retrying with extra options after error",
                {{"attempt", 0},
                 {"opts", "extractor_args=" + std::string(kFallbackExtractorArgs) + " min_stream_files=1"},
                 {"err", err}});
      return;
    }
    std::string fallback = singleFileFallback(inForce);
    addOptions({WithoutCookies(), withFormatFilter(fallback)});
    log_.info("retrying with cookies disabled and single-file mp4 fallback after format error",
              {{"attempt", 1}, {"format_filter", fallback}, {"err", err}});
  }

  void grantCleanRetry(int j, int newLimit) {
    // A 416 means the server refused the byte range asked for, as happens when a partial file is
    // resumed. So the partial files go first, and then continuing is turned off. A failed cleanup
    // is only logged, and the retry still runs without continuing.
    Downloader::CleanupOutcome cleanup =
        downloader_->cleanupPartialDownloadArtifacts(videoID_, options_.pathPrefix);
    if (cleanup.err) log_.warn("failed to cleanup artifacts before HTTP 416 retry", {{"err", *cleanup.err}});
    addOptions({withNoContinue()});
    log_.warn("detected HTTP 416, retrying with clean download state",
              {{"attempt", j + 1}, {"max_attempts", newLimit}, {"removed_artifacts", cleanup.removed}});
  }

  // The options are worked out again from the whole list, so the caller's own and those of earlier
  // retries stay part of the result. Change them only through here, or the list and options_ drift
  // apart.
  void addOptions(std::initializer_list<DownloadOption> options) {
    optionList_.insert(optionList_.end(), options);
    options_ = applyDownloadOptions(optionList_);
  }

  const std::shared_ptr<const Downloader> downloader_;
  const std::shared_ptr<DownloadQueues> out_;
  const base::log::Logger log_;
  const std::string videoID_;
  const std::string metadataFile_;
  // Must stay declared before options_: members are initialized in the order of declaration, and
  // options_ is computed from this list.
  std::vector<DownloadOption> optionList_;
  downloadOptions options_;
};

// Returns without waiting for the download, which goes on in a spawned task. Refusals also travel
// through the channels, so a caller has one place to look for errors.
DownloadChannels Downloader::Download(const base::Context& ctx, std::string_view videoID,
                                      std::string_view metadataFile,
                                      std::vector<DownloadOption> options) const {
  DownloadChannels channels(ctx, logger_);
  base::log::Logger log = logger_.with({{"video_id", videoID}});
  auto refuse = [&](const base::Error& err) {
    channels.error(err);
    channels.close();
    return channels;
  };
  if (auto checked = checkVideoID(videoID); !checked) return refuse(checked.error());
  // The options are applied here only to check the path prefix; the list itself goes on to the
  // loop, which applies it again.
  if (auto checked = checkPathPrefix(applyDownloadOptions(options).pathPrefix); !checked) {
    return refuse(checked.error());
  }

  std::string metadataPath = WorkDirPath({metadataFile});
  // The metadata file, named relative to the work folder, must exist before a download starts.
  if (struct stat st{}; ::stat(metadataPath.c_str(), &st) != 0) {
    base::Error cause = base::systemError("stat " + metadataPath, errno);
    return refuse(
        base::Error(fmt::format("can't stat metadata file {}: {}", metadataFile, cause.text()), {cause}));
  }

  log.info("starting download", {{"metadata", metadataFile}});
  // The loop shares ownership of the Downloader, so the task can still use it after the caller has
  // let go of its own pointer.
  std::shared_ptr<const Downloader> self = weak_from_this().lock();
  assert(self && "a Downloader is always owned by a shared_ptr");
  auto loop = std::make_shared<DownloadLoop>(std::move(self), channels.queues(), log, std::string(videoID),
                                             std::string(metadataFile), std::move(options));
  if (auto spawned = channels.spawn([loop](const base::Context& loopCtx) { loop->run(loopCtx); }); !spawned) {
    return refuse(spawned.error());
  }
  return channels;
}

}  // namespace downloader
