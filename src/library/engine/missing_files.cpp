// The start-up check that every downloaded video still has its files: one
// that lost any goes back to the queue to be downloaded again.
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "library/db/video_status.h"
#include "library/engine/download_layout.h"
#include "library/engine/housekeeping_rules.h"
#include "library/engine/library.h"

namespace library {

namespace {

constexpr std::string_view kMissingFilesReason = "files missing, requeuing for download";

// Only an answer that the file is not there counts: a file that cannot be
// looked at for another reason may well be there.
bool isMissingOnDisk(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

base::Status Library::checkMissingFiles() {
  log_.info("starting missing files check");
  auto downloaded = withDBValue(*this, [](const base::Context& ctx, const queries::Queries& q) {
    return q.GetVideosByStatusAsc(ctx, db::kStatusDownloaded);
  });
  if (!downloaded) return base::fail(base::wrap(downloaded.error(), "failed to get downloaded videos"));

  const std::filesystem::path root = normalizedFolder(downloader_->WorkDir());
  std::vector<int64_t> incomplete;
  for (const queries::Video& video : *downloaded) {
    base::log::Logger log = log_.with({{"video_id", video.ID}, {"youtube_id", video.YoutubeID}});
    auto files = withDBValue(*this, [&](const base::Context& ctx, const queries::Queries& q) {
      return q.GetVideoFiles(ctx, video.ID);
    });
    if (!files) {
      log.warn("failed to get files for video", {{"err", files.error()}});
      continue;
    }
    bool missing = false;
    for (const queries::File& file : *files) {
      if (!isMissingOnDisk(fullPathOf(root, file.Path))) continue;
      log.info("file missing on disk", {{"path", file.Path}});
      missing = true;
    }
    if (!missing) continue;
    log.info("video has missing files, will requeue");
    incomplete.push_back(video.ID);
  }

  for (int64_t videoID : incomplete) {
    auto requeued = withDB([&](const base::Context& ctx, const queries::Queries& q) {
      return q.TransitionVideoStatus(ctx, requeueTransition(videoID, std::string(kMissingFilesReason)));
    });
    if (!requeued) {
      return base::fail(
          base::wrap(requeued.error(), fmt::format("failed to transition video {} to queued", videoID)));
    }
  }
  log_.info("missing files check completed", {{"requeued_videos", incomplete.size()}});
  return base::ok();
}

}  // namespace library
