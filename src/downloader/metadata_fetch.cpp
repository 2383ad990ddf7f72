// The metadata fetch: yt-dlp writes a video's ".info.json" into the video's
// folder, with retries for what may pass.
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "downloader/download_paths.h"
#include "downloader/downloader.h"
#include "downloader/retry_table.h"
#include "downloader/youtube_addresses.h"
#include "downloader/youtube_ids.h"
#include "downloader/ytdlp_error.h"

namespace downloader {
namespace {

// Counts all runs, the first included, so there are at most two waits.
constexpr int kMetadataAttempts = 3;
constexpr mode_t kFolderMode = 0755;

// yt-dlp exits 0 also when it wrote nothing: a video its match filter
// refuses is told of only on standard output. A file left from an earlier
// fetch does not make a refused fetch a success.
base::Status checkMetadataWritten(const std::vector<std::string>& outputLines,
                                  const std::filesystem::path& metadataFile, std::string_view relativePath) {
  for (const std::string& line : outputLines) {
    if (auto rejected = FilterRejection(line)) return base::fail(*rejected);
  }
  std::error_code ec;
  // With the error code overload, a lookup that fails returns false instead of throwing, and so
  // counts as a file not written.
  if (!std::filesystem::is_regular_file(metadataFile, ec)) {
    return base::fail(fmt::format("yt-dlp wrote no metadata file {}", relativePath));
  }
  return {};
}

}  // namespace

std::vector<std::string> Downloader::buildMetadataArgs(std::string_view videoID,
                                                       const downloadOptions& options) const {
  // "--ignore-config" keeps the configuration files on the machine from changing what is written
  // or where.
  std::vector<std::string> args{"--ignore-config", "--skip-download", "--write-info-json"};
  // yt-dlp adds ".info.json" to the output path.
  args.push_back("-o");
  // The "-o" value is a template in which a percent sign starts a field, so a plain path has to be
  // escaped. The id names both the folder and the file: prefix/id/id, which becomes
  // prefix/id/id.info.json. This must agree with metadataFilePath, the path GetMetadata looks at
  // afterwards.
  args.push_back(escapeOutputTemplate(WorkDirPath({options.pathPrefix, videoID, videoID})));
  appendCookiesFromBrowserArg(args);
  if (!includeMembersOnly_) {
    args.push_back("--match-filter");
    args.push_back(std::string(kAvailabilityMatchFilter));
  }
  if (denoBinary_) {
    args.push_back("--js-runtimes");
    // yt-dlp takes a runtime as name:path, so it uses this binary rather than searching for one.
    args.push_back("deno:" + denoBinary_->Path());
  }
  args.push_back(watchURL(webHost_, videoID));
  return args;
}

base::Result<std::string> Downloader::GetMetadata(const base::Context& ctx, std::string_view videoID,
                                                  const std::vector<DownloadOption>& options) const {
  base::log::Logger log = logger_.with({{"video_id", videoID}});
  // The id and the prefix both become parts of a path, so they are checked before any folder is
  // made.
  if (auto checked = checkVideoID(videoID); !checked) return base::fail(checked.error());
  downloadOptions opts = applyDownloadOptions(options);
  if (auto checked = checkPathPrefix(opts.pathPrefix); !checked) return base::fail(checked.error());

  if (auto made = makeFolders(WorkDirPath({opts.pathPrefix, videoID}), kFolderMode); !made) {
    return base::fail(base::wrap(made.error(), "cannot create path"));
  }

  // The loop has no condition of its own: it ends by success, a fatal error, a cancelled context
  // or the third failure.
  for (int attempt = 1;; ++attempt) {
    log.info("downloading metadata", {{"attempt", attempt}, {"of", kMetadataAttempts}});
    std::string relativePath = metadataFilePath(opts.pathPrefix, videoID);
    auto ran = callSimple(ctx, buildMetadataArgs(videoID, opts));
    // A run without an error is not yet a success; its output and the file are checked too, and a
    // failure there goes through the same retry rules.
    base::Status written =
        ran ? checkMetadataWritten(*ran, WorkDirPath({relativePath}), relativePath) : base::fail(ran.error());
    // The path is relative to the work folder, the form that ParseMetadata and Download take.
    if (written) return relativePath;

    const base::Error& err = written.error();
    // Both conditions are needed. A context error while the caller's own context is still live did
    // not come from the caller, so it is retried like other errors.
    if (ctx.done() && base::isContextError(err)) return base::fail(err);
    const YTDLPError* classified = asYTDLPError(err);
    if (classified && classified->IsFatal()) {
      log.warn("fatal metadata download error", {{"err", err}, {"attempt", attempt}});
      return base::fail(err);
    }
    if (attempt >= kMetadataAttempts) {
      log.warn("exhausted metadata download attempts", {{"err", err}, {"attempt", attempt}});
      return base::fail(err);
    }
    // The wait table is indexed from 0 while attempts count from 1: the wait after attempt 1 is
    // entry 0, after attempt 2 entry 1.
    int backoff = retryWaitSeconds(attempt - 1);
    log.info("retrying metadata download after error",
             {{"err", err.text()}, {"attempt", attempt}, {"backoff_seconds", backoff}});
    if (auto slept = clock_->sleep(ctx, std::chrono::seconds(backoff)); !slept) {
      return base::fail(slept.error());
    }
  }
}

base::Result<VideoMetadata> Downloader::ParseMetadata(std::string_view relativePath) const {
  auto text = readTextFile(WorkDirPath({relativePath}));
  if (!text) return base::fail(text.error());
  return decodeVideoMetadata(*text);
}

}  // namespace downloader
