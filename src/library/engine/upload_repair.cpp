// The repair of an upload that ran into the upload time-out: the package
// may have reached the service all the same, so before the video goes
// through the stages again the upload service and the sync API are asked
// whether they have it.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/strings.h"
#include "base/system_error.h"
#include "library/db/video_status.h"
#include "library/engine/download_layout.h"
#include "library/engine/library.h"
#include "library/intake/iapi_filter.h"
#include "library/intake/iapi_service.h"
#include "library/intake/vessor_service.h"

namespace library {

namespace {

// A single limit for the whole check: the second service gets only the time that the first one
// left.
constexpr base::Duration kTimedOutUploadCheck = std::chrono::seconds(30);

// These statuses alone prove that the upload went through; with another one the upload is merely
// known to the service.
bool isSettledUploadStatus(const apitypes::UploadStatus& status) {
  return status == apitypes::UploadStatusProcessed || status == apitypes::UploadStatusSynchronized;
}

}  // namespace

// Packing, resuming and the clean-up after a repair all take the path from here. If the scheme
// changes, packages kept under the old path are no longer found and their uploads start anew. The
// video id goes into the name unchecked; packVideo checks it before it writes.
std::string Library::uploadPackagePath(const queries::Video& video) const {
  return (normalizedFolder(GetDownloadsDir()) / kUploadsFolderName / (video.YoutubeID + ".zip")).string();
}

// Returns true only once the uploaded status is stored. False means that the given row was in
// neither upload status or that nobody confirmed the upload; an error means that the channel, the
// check or the status write failed.
base::Result<bool> Library::tryMarkTimedOutUploadAsUploaded(const queries::Video& video,
                                                            const base::log::Logger& log) {
  if (video.StatusID != db::kStatusUploading && video.StatusID != db::kStatusUploadFailed) return false;
  auto channel = getChannelByID(video.ChannelID);
  if (!channel) return base::fail(channel.error());

  // Derived from the engine's stop signal and not from the upload's own, whose time has run out by
  // now. Stopping the engine still ends the check.
  base::CancelableContext check = base::withTimeout(stop_.ctx, kTimedOutUploadCheck);
  auto synced = isVideoSyncedAfterUploadTimeout(check.ctx, video.YoutubeID, log, *channel);
  check.cancel();
  if (!synced) return base::fail(synced.error());
  if (!synced->synced) return false;

  // Stored before the files are removed: if this write fails, the package and the media files stay
  // for another attempt.
  if (auto moved = transitionVideoStatus(video.ID, db::kStatusUploaded, ""); !moved) {
    return base::fail(moved.error());
  }
  if (uploadProgressCallback_) {
    UploadProgressEvent event;
    event.VideoID = video.ID;
    event.YoutubeID = video.YoutubeID;
    event.Status = "uploaded";
    event.Progress = 1;
    emitUploadProgress(event);
  }
  // The status already stands, so a failed clean-up is only logged. A video without registered
  // files is not even worth a warning; cleanupVideo reports that before it removes anything.
  if (auto cleaned = cleanupVideo(uploadPackagePath(video), video);
      !cleaned && !base::is(cleaned.error(), ErrNoVideoFiles)) {
    log.warn("failed to cleanup video after upload timeout repair", {{"err", cleaned.error()}});
  }
  log.info("repaired timed-out upload to uploaded status", {{"source", synced->source}});
  return true;
}

// Asks the upload service first and the sync API second, and the first confirmation wins. A failed
// query does not stop the other one; its error is kept for the end. Without a channel token
// neither is asked, and the answer is "not synced" without an error.
base::Result<UploadSyncCheck> Library::isVideoSyncedAfterUploadTimeout(const base::Context& ctx,
                                                                       const std::string& youtubeID,
                                                                       const base::log::Logger& log,
                                                                       const queries::Channel& channel) {
  const bool hasToken = !base::trimSpace(channel.AccessToken).empty();
  std::vector<base::Error> failures;
  bool presentRemotely = false;

  if (vessor_ && hasToken) {
    auto uploads = vessor_->ListUploads(ctx, channel.YoutubeID, channel.AccessToken);
    if (!uploads) {
      failures.push_back(uploads.error());
    } else {
      for (const apitypes::Upload& upload : uploads->List()) {
        if (upload.VideoID != youtubeID) continue;
        if (isSettledUploadStatus(upload.Status)) {
          return UploadSyncCheck{true, "vessor:" + upload.Status.text()};
        }
        log.debug("timed-out upload present remotely but not terminal",
                  {{"remote_status", upload.Status.text()}});
        // The loop goes on, because a later entry for the same video may be settled.
        presentRemotely = true;
      }
    }
  }

  if (iapi_ && hasToken) {
    auto videos =
        iapi_->ClientForToken(channel.AccessToken)
            .SyncedVideos(ctx, {.ChannelYoutubeID = channel.YoutubeID, .Limit = kSyncedVideosLimit});
    if (!videos) {
      failures.push_back(videos.error());
    } else {
      // The query is limited to kSyncedVideosLimit entries, so a video missing from the list is
      // not proof that it is unpublished.
      auto entry = std::find_if(videos->begin(), videos->end(),
                                [&](const iaping::SyncedVideo& v) { return v.VideoID == youtubeID; });
      if (entry != videos->end()) {
        if (entry->Status == "published") return UploadSyncCheck{true, "iapi:published"};
        log.debug("timed-out upload not published in iapi yet", {{"remote_status", entry->Status}});
      }
    }
  }

  // An upload the service still works on is no reason to fail the check.
  if (presentRemotely || failures.empty()) return UploadSyncCheck{};
  // Reached when a query failed and the upload service showed no upload of this video. If that
  // service fails and the sync API merely lacks the video, the caller gets an error, since "not
  // synced" would claim more than is known.
  return base::fail(base::join(std::move(failures)));
}

// Fails only before the first removal, when the file rows cannot be read or there are none. After
// that, paths that cannot be removed are logged and the result is still ok.
base::Status Library::cleanupVideo(const std::string& packagePath, const queries::Video& video) {
  auto files = getVideoFiles(video.ID);
  if (!files) return base::fail(files.error());
  if (files->empty()) return base::fail(ErrNoVideoFiles);

  const base::log::Logger log = log_.with({{"video_id", video.ID}});
  const std::filesystem::path downloads = normalizedFolder(GetDownloadsDir());
  std::vector<std::string> paths{packagePath};
  for (const queries::File& file : *files) {
    std::filesystem::path path = fullPathOf(downloads, file.Path);
    // A row never takes the clean-up outside the downloads folder.
    if (!isInsideFolder(downloads, path)) {
      log.warn("refusing to remove file outside the downloads folder", {{"path", file.Path}});
      continue;
    }
    paths.push_back(path.string());
  }
  // Index 0 is the package, so index 1 is the first accepted media file. Its folder goes last,
  // when the files in it have been removed: the zip, "a/v.mp4" and "a/v.m4a" are followed by "a".
  // If all rows were refused, no folder is added.
  if (paths.size() > 1) paths.push_back(std::filesystem::path(paths[1]).parent_path().string());

  log.info("cleaning up video files", {{"paths", base::join(paths, ", ")}});
  for (const std::string& path : paths) {
    std::error_code failed;
    // A folder goes only when it is empty.
    std::filesystem::remove(path, failed);
    // A path that is already gone sets no error, so repeating a clean-up raises no warnings for
    // it.
    if (failed) {
      log.warn("failed to remove file",
               {{"path", path}, {"err", base::systemError("remove", failed.value())}});
    } else {
      log.debug("removed file", {{"path", path}});
    }
  }
  return base::ok();
}

}  // namespace library
