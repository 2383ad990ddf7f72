// The registration of a downloaded video's files: each one checksummed and
// recorded with the video's move to 25, after the files an earlier
// download left and this one no longer lists are gone.
//
// The paths come from yt-dlp's output. Only a path that stays inside the
// video's own folder once cleaned is accepted; any other refuses the whole
// registration before a file is opened or deleted.
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "base/file.h"
#include "base/hash.h"
#include "base/strings.h"
#include "base/system_error.h"
#include "library/db/video_status.h"
#include "library/engine/library.h"
#include "packer/checksum.h"

namespace library {

namespace fs = std::filesystem;

namespace {

// A file being checksummed gives up once the engine stops, so a large one
// cannot hold the shutdown.
class StoppableReader final : public base::SeekableReader {
 public:
  StoppableReader(base::SeekableReader& inner, base::Context stop) : inner_(inner), stop_(std::move(stop)) {}

  base::Result<size_t> read(std::span<std::byte> buffer) override {
    if (auto err = stop_.err()) return base::fail(*err);
    return inner_.read(buffer);
  }
  base::Result<int64_t> seek(int64_t offset, base::Whence whence) override {
    return inner_.seek(offset, whence);
  }

 private:
  base::SeekableReader& inner_;
  base::Context stop_;
};

// Trimmed and cleaned as a file path: no repeated separators, no "." parts,
// ".." resolved where it can be, no trailing separator.
std::string cleanPath(std::string_view raw) {
  std::string path = fs::path(std::string(base::trimSpace(raw))).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool insideFolder(const std::string& path, const std::string& folder) {
  return !fs::path(path).is_absolute() && path.size() > folder.size() + 1 && path.starts_with(folder) &&
         path[folder.size()] == '/';
}

base::Error withCause(std::string text, const base::Error& cause) {
  return base::Error(std::move(text) + ": " + cause.text(), {cause});
}

struct PersistedVideoFile {
  std::string path;  // relative to the downloads folder
  int64_t size = 0;
  std::string checksum;  // "sha256:<hex>"
};

}  // namespace

base::Result<int64_t> Library::addVideoFiles(const std::vector<std::string>& paths,
                                             const queries::Video& video, std::string_view videoFolder) {
  base::log::Logger log = log_.with({{"video_id", video.ID}, {"youtube_id", video.YoutubeID}});
  // A repeat of the connection's own setting; quick, so bounded only by
  // the stop signal.
  if (db_) {
    if (auto set = db_->ExecContext(stop_.ctx, "PRAGMA busy_timeout = 30000"); !set) {
      log.warn("failed to set busy timeout", {{"error", set.error()}});
    }
  }

  std::vector<queries::File> previous;
  auto read = withTx([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto rows = q.GetFilesByVideoID(ctx, video.ID);
    if (!rows) return base::fail(rows.error());
    previous = std::move(*rows);
    return base::ok();
  });
  if (!read) return base::fail(read.error());

  std::string folder(videoFolder);
  std::vector<std::string> kept;
  for (const std::string& raw : paths) {
    std::string path = cleanPath(raw);
    if (path.empty() || path == ".") continue;
    if (std::find(kept.begin(), kept.end(), path) != kept.end()) continue;
    if (!insideFolder(path, folder)) {
      return base::fail(
          fmt::format("refusing downloaded file outside the video's folder {}: {}", folder, path));
    }
    kept.push_back(path);
  }
  if (kept.empty()) return base::fail(base::Error("no downloaded files found to persist"));

  for (const queries::File& row : previous) {
    std::string path = cleanPath(row.Path);
    if (std::find(kept.begin(), kept.end(), path) != kept.end()) continue;
    if (!insideFolder(path, folder)) {
      log.warn("refusing to remove a registered file outside the video's folder", {{"name", row.Path}});
      continue;
    }
    std::error_code ec;
    fs::remove(downloader_->WorkDirPath({path}), ec);
    if (ec)
      log.warn("failed to remove extra file",
               {{"name", path}, {"err", base::systemError("remove", ec.value())}});
  }

  auto cleared = withTx([&](const base::Context& ctx, const queries::Queries& q) {
    return q.DeleteFilesByVideoID(ctx, video.ID);
  });
  if (!cleared) return base::fail(cleared.error());

  std::vector<PersistedVideoFile> files;
  int64_t total = 0;
  for (const std::string& path : kept) {
    std::string absolute = downloader_->WorkDirPath({path});
    struct stat st {};
    if (::stat(absolute.c_str(), &st) != 0) {
      return base::fail(withCause(fmt::format("can't stat stream file {} for packing", path),
                                  base::systemError("stat", errno)));
    }
    if (S_ISDIR(st.st_mode)) return base::fail(fmt::format("stream file path is a directory: {}", path));
    auto file = base::File::open(absolute);
    if (!file)
      return base::fail(withCause(fmt::format("can't open stream file {} for packing", path), file.error()));
    base::Hasher hasher(base::HashAlgorithm::kSha256);
    StoppableReader input(*file, stop_.ctx);
    auto sum = packer::CalculateChecksum(hasher, input);
    if (!sum) return base::fail(withCause(fmt::format("checksum for file {}", path), sum.error()));
    if (auto closed = file->close(); !closed) {
      return base::fail(withCause(fmt::format("close stream file {} after checksum", path), closed.error()));
    }
    files.push_back({path, sum->bytes, "sha256:" + sum->hex});
    total += sum->bytes;
  }

  std::optional<base::Error> versionFailure;
  auto registered = withTx([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    if (auto reset = q.SaveVideoRemoteID(ctx, {"", video.ID}); !reset) {
      return base::fail(base::wrap(reset.error(), "failed to reset remote id"));
    }
    for (const PersistedVideoFile& file : files) {
      if (auto added = q.AddFile(ctx, {video.ID, file.path, file.size, file.checksum}); !added) return added;
    }
    if (auto saved = q.SaveAppVersion(ctx, {appVersion_, video.ID}); !saved) versionFailure = saved.error();
    (void)q.SaveVideoProgress(ctx, {0.0, video.ID});
    return q.TransitionVideoStatus(ctx, {db::kStatusDownloaded, "", std::nullopt, video.ID});
  });
  // Logged once the outcome is known, so no line tells of a row that was
  // rolled back.
  if (versionFailure) log.warn("failed to save app version", {{"err", *versionFailure}});
  if (!registered) return base::fail(registered.error());
  for (const PersistedVideoFile& file : files) {
    log.info("added file", {{"path", file.path}, {"size", file.size}, {"checksum", file.checksum}});
  }
  return total;
}

base::Result<std::vector<queries::File>> Library::getVideoFiles(int64_t videoID) {
  std::vector<queries::File> files;
  auto read = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto rows = q.GetVideoFiles(ctx, videoID);
    if (!rows) return base::fail(rows.error());
    files = std::move(*rows);
    return base::ok();
  });
  if (!read) return base::fail(read.error());
  return files;
}

}  // namespace library
