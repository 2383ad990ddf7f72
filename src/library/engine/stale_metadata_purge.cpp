/*
 * Deletes the ".info.json" files under the work folder whose video no longer needs them, and
 * counts what happened to them. The library method loads the video statuses first, then passes
 * them with the folder, the remover and the logger to the free function, which decides file by
 * file during a single walk. A file that cannot be removed is counted and the walk goes on; only a
 * failed load, an unreadable root or a failed walk reaches the caller as a failure.
 */
#include "library/engine/stale_metadata_purge.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/system_error.h"
#include "library/db/video_status.h"
#include "library/engine/housekeeping_rules.h"
#include "library/engine/library.h"

namespace library {

namespace fs = std::filesystem;

namespace {

// Serves the log line only: a video without a status and a status without a name both give an
// empty string.
std::string statusNameOf(std::optional<int64_t> status) {
  if (!status) return "";
  auto name = db::StatusNames.find(*status);
  return name == db::StatusNames.end() ? "" : name->second;
}

}  // namespace

PurgeStaleMetadataOutcome purgeStaleMetadata(const fs::path& root, const VideoStatuses& statuses,
                                             const FileRemover& remove, const base::log::Logger& log) {
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0) {
    // Zero counts, not an absent result: the caller sees a purge that ran and found nothing,
    // unlike the failure below, where no walk began.
    if (errno == ENOENT) return {.result = PurgeStaleMetadataResult{}, .status = base::ok()};
    base::Error err = base::systemError("stat " + root.string(), errno);
    return {.result = std::nullopt, .status = base::fail(base::wrap(err, "failed to access work dir"))};
  }

  PurgeStaleMetadataResult counts;
  auto walked = walkOwnFiles(root, [&](const OwnFile& file) {
    if (!file.name.ends_with(".info.json")) return;
    // Counted after the name check, so other files never show in the numbers. Each examined file
    // then adds to one of the three other counts: 10 examined may be 6 removed, 3 preserved and 1
    // failed.
    ++counts.Examined;
    std::optional<int64_t> status = statusOf(statuses, file.videoID);
    if (needsMetadataFile(status)) {
      ++counts.Preserved;
      return;
    }
    if (auto removed = remove(file.path); !removed) {
      log.warn("failed to remove stale metadata",
               {{"path", file.path}, {"youtube_id", file.videoID}, {"err", removed.error()}});
      ++counts.Failed;
      return;
    }
    log.debug("removed stale metadata",
              {{"path", file.path}, {"youtube_id", file.videoID}, {"status", statusNameOf(status)}});
    ++counts.Removed;
  });
  if (!walked)
    return {.result = counts, .status = base::fail(base::wrap(walked.error(), "failed to walk work dir"))};

  log.info("stale metadata purge completed", {{"examined", counts.Examined},
                                              {"removed", counts.Removed},
                                              {"preserved", counts.Preserved},
                                              {"failed", counts.Failed}});
  return {.result = counts, .status = base::ok()};
}

PurgeStaleMetadataOutcome Library::PurgeStaleMetadataFiles() {
  log_.info("starting stale metadata purge");
  auto statuses = loadVideoStatuses(*this);
  // A failed load must end the purge here: with an empty set of statuses, files that are still
  // needed would look like those of unknown videos.
  if (!statuses) return {.result = std::nullopt, .status = base::fail(statuses.error())};
  return purgeStaleMetadata(normalizedFolder(downloader_->WorkDir()), *statuses, removeFile, log_);
}

}  // namespace library
