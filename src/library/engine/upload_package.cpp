// The package of a video's upload: the archive of its registered files with
// a manifest, written once per chain of attempts and kept on disk until the
// upload has gone through, so that an interrupted upload resumes where the
// service stopped instead of sending a new package.
#include <sys/stat.h>

#include <filesystem>

#include "downloader/youtube_ids.h"
#include "library/engine/download_layout.h"
#include "library/engine/library.h"
#include "packer/package.h"

namespace library {

namespace fs = std::filesystem;

namespace {

// The package's size, or nothing when it cannot be seen.
std::optional<int64_t> packageSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace

base::Result<UploadPackage> Library::prepareUploadPackage(const base::Context& work,
                                                          const queries::Video& video,
                                                          const base::log::Logger& log) {
  if (!video.RemoteID.empty()) {
    const std::string path = uploadPackagePath(video);
    if (packageSize(path).value_or(0) > 0) {
      UploadPackage kept;
      kept.path = path;
      kept.remoteID = video.RemoteID;
      kept.resume = true;
      return kept;
    }
    // Without the bytes it was begun with, that upload cannot be completed.
    log.warn("remote id set but upload package missing, restarting upload", {{"remote_id", video.RemoteID}});
    auto cleared = withDB([&](const base::Context& ctx, const queries::Queries& q) {
      return q.SaveVideoRemoteID(ctx, {"", video.ID});
    });
    if (!cleared) log.warn("failed to clear remote id", {{"err", cleared.error()}});
  }
  return packVideo(work, video, log);
}

base::Result<UploadPackage> Library::packVideo(const base::Context& work, const queries::Video& video,
                                               const base::log::Logger& stageLog) {
  const base::log::Logger log = stageLog.with({{"video_id", video.ID}, {"youtube_id", video.YoutubeID}});
  // The id becomes the package's file name.
  if (auto checked = downloader::checkVideoID(video.YoutubeID); !checked) return base::fail(checked.error());
  // Read first: a video without files must not become a package holding
  // only its manifest.
  auto files = getVideoFiles(video.ID);
  if (!files) return base::fail(files.error());
  if (files->empty()) return base::fail(ErrNoVideoFiles);

  const fs::path downloads = normalizedFolder(GetDownloadsDir());
  const fs::path path = uploadPackagePath(video);
  auto written = [&]() -> base::Result<packer::Checksum> {
    // The digest the upload's creation needs is computed while the
    // package is written, so the package is not read again for it.
    auto package = packer::NewPackage(path.parent_path(), path.filename().string(), *clock_,
                                      packer::PackageOptions{.checksum = true});
    if (!package) return base::fail(package.error());
    package->SetAppVersion(getAppVersion());
    for (const queries::File& file : *files) {
      if (auto err = work.err()) return base::fail(*err);
      const fs::path source = fullPathOf(downloads, file.Path);
      // A row never makes the package carry a file from elsewhere.
      if (!isInsideFolder(downloads, source)) {
        return base::fail("file " + file.Path + " lies outside the downloads folder");
      }
      if (auto packed = package->PackFile(source, file.Size, file.Checksum.value_or("")); !packed) {
        return base::fail(packed.error());
      }
      log.info("packed file", {{"path", file.Path}, {"size", file.Size}});
    }
    return package->CloseWithChecksum();
  }();
  if (!written) {
    // A half-written package would be taken up by nothing; it only takes room.
    std::error_code ignored;
    fs::remove(path, ignored);
    return base::fail(written.error());
  }
  log.info("packing done", {{"path", path.string()}});
  UploadPackage packed;
  packed.path = path.string();
  packed.checksum = std::move(*written);
  return packed;
}

}  // namespace library
