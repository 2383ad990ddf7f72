/*
 * Decides which leftovers in the downloads folder can go, then deletes them in a second pass.
 * cleanupOrphanedFiles loads the registered paths and the video statuses first, findOrphanedFiles
 * judges what the two walks report against those maps, and removeOrphanedFiles deletes the
 * collected paths. An error while loading or walking ends the run before anything is deleted,
 * whereas a failed deletion costs only that one path.
 */
#include "library/engine/orphan_cleanup.h"

#include "library/db/video_status.h"
#include "library/engine/housekeeping_rules.h"
#include "library/engine/library.h"

namespace library {

namespace fs = std::filesystem;

namespace {

// An empty status compares unequal to the uploaded one, so a video without a known status does not
// count as uploaded.
bool isUploaded(std::optional<int64_t> status) { return status == db::kStatusUploaded; }

// An uploaded video's files are left only when the process ended between
// recording the upload and removing them: they go even though registered.
bool isOrphaned(const OwnFile& file, const KnownFiles& known, const VideoStatuses& statuses,
                base::TimePoint now) {
  std::optional<int64_t> status = statusOf(statuses, file.videoID);
  // A partial file is judged by its video's status and its age alone; whether its path is
  // registered plays no part.
  if (file.name.ends_with(".part")) return isPartialFileDue(status, now - file.modified);
  if (!isOrphanCandidateName(file.name)) return false;
  if (isUploaded(status)) return true;
  if (known.contains(file.path.string())) return false;
  // An unregistered metadata file is spared while its video's status still needs it; an
  // unregistered media file gets no such grace.
  return !(file.name.ends_with(".info.json") && needsMetadataFile(status));
}

}  // namespace

base::Result<std::vector<fs::path>> findOrphanedFiles(const fs::path& root, const KnownFiles& known,
                                                      const VideoStatuses& statuses, base::TimePoint now) {
  std::vector<fs::path> orphans;
  auto walked = walkOwnFiles(root, [&](const OwnFile& file) {
    if (isOrphaned(file, known, statuses, now)) orphans.push_back(file.path);
  });
  if (!walked) return base::fail(walked.error());
  // The package of an uploaded video is left behind the same way. Other
  // packages stay: one of a video still to upload is taken up again.
  auto listed = walkOwnPackages(root, [&](const OwnPackage& package) {
    if (isUploaded(statusOf(statuses, package.videoID))) orphans.push_back(package.path);
  });
  if (!listed) return base::fail(listed.error());
  return orphans;
}

size_t removeOrphanedFiles(const std::vector<fs::path>& files, const FileRemover& remove,
                           const base::log::Logger& log) {
  size_t removed = 0;
  for (const fs::path& path : files) {
    if (auto done = remove(path); !done) {
      log.warn("failed to remove orphaned file", {{"path", path}, {"err", done.error()}});
      continue;
    }
    log.debug("removed orphaned file", {{"path", path}});
    ++removed;
  }
  return removed;
}

base::Status Library::cleanupOrphanedFiles() {
  log_.info("starting orphaned files cleanup");
  // The same normalized root goes into the loading of the known files and into the walk, because
  // isOrphaned compares paths as plain strings.
  const fs::path root = normalizedFolder(downloader_->WorkDir());
  auto known = loadKnownFiles(*this, root);
  if (!known) return base::fail(known.error());
  auto statuses = loadVideoStatuses(*this);
  if (!statuses) return base::fail(statuses.error());

  auto orphans = findOrphanedFiles(root, *known, *statuses, clock_->now());
  if (!orphans) return base::fail(base::wrap(orphans.error(), "failed to read work dir"));
  if (orphans->empty()) {
    log_.info("no orphaned files found");
    return base::ok();
  }
  // Failed deletions leave the result ok and show only as a removed count below total_found.
  size_t removed = removeOrphanedFiles(*orphans, removeFile, log_);
  log_.info("orphaned files cleanup completed", {{"removed", removed}, {"total_found", orphans->size()}});
  return base::ok();
}

}  // namespace library
