// The files a download leaves in the video's folder: the stream files that
// make its result, and the partial files a clean retry deletes.
//
// Only what lies inside the video's folder counts: an entry that is a link
// to somewhere else is neither reported nor followed, so nothing outside
// the folder is ever read, packed or deleted on its behalf.
#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/strings.h"
#include "base/system_error.h"
#include "downloader/download_paths.h"
#include "downloader/downloader.h"

namespace downloader {
namespace {

namespace fs = std::filesystem;

constexpr int kDefaultMinStreamFiles = 2;

// The entries of one folder by name, in byte order; nothing when it cannot
// be listed.
std::vector<fs::directory_entry> sortedEntries(const fs::path& folder, std::error_code& ec) {
  std::vector<fs::directory_entry> entries;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  return entries;
}

bool isFolder(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.symlink_status(ec).type() == fs::file_type::directory;
}

struct StreamWalk {
  const base::log::Logger& log;
  const RE2& pattern;
  const fs::path& videoFolder;
  std::string relativeFolder;
  std::vector<std::string> found;

  // Depth first, in lexical order; folders that cannot be read are skipped.
  void walk(const fs::path& folder, const std::string& relative) {
    std::error_code ec;
    for (const fs::directory_entry& entry : sortedEntries(folder, ec)) {
      std::string name = entry.path().filename().string();
      log.debug("walking", {{"path", entry.path().string()}, {"dirent", name}});
      if (isFolder(entry)) {
        walk(entry.path(), relative + "/" + name);
        continue;
      }
      if (!RE2::FullMatch(name, pattern) || name.ends_with(".json")) continue;
      if (!isRegularFileInside(entry)) {
        log.warn("refusing stream file outside the video folder", {{"path", entry.path().string()}});
        continue;
      }
      found.push_back(relative + "/" + name);
    }
  }

  bool isRegularFileInside(const fs::directory_entry& entry) const {
    std::error_code ec;
    return fs::is_regular_file(entry.path(), ec) && liesInside(entry.path(), videoFolder);
  }
};

// yt-dlp names a merged download V.f<a>+<b>.<ext>. Without a merging tool
// it keeps the parts apart and names each after the merged id with its own
// id added (V.f137+140.f137.mp4, V.f137+140.f140.m4a): such a part alone is
// not the whole video. Format ids hold no dot, so a further ".f<id>" never
// fits the merged form.
bool hasMergedFile(const std::vector<std::string>& files, std::string_view videoID) {
  RE2 merged(fmt::format(R"(^{}\.f[\w-]+(\+[\w-]+)+\.\w+$)", RE2::QuoteMeta(videoID)));
  return std::any_of(files.begin(), files.end(), [&](const std::string& f) {
    return RE2::FullMatch(fs::path(f).filename().native(), merged);
  });
}

}  // namespace

base::Result<DownloadResult> Downloader::buildDownloadResult(std::string_view videoID,
                                                             std::string_view metadataFile,
                                                             const downloadOptions& options) const {
  DownloadResult result{std::string(videoID), std::string(metadataFile), {}};
  RE2 pattern(fmt::format(R"(^{}\..+\.(json|mp4|m4a)$)", RE2::QuoteMeta(videoID)));
  if (!pattern.ok()) return base::fail(pattern.error());

  fs::path folder = WorkDirPath({options.pathPrefix, videoID});
  StreamWalk walk{logger_, pattern, folder, videoFolderPath(options.pathPrefix, videoID), {}};
  walk.walk(folder, walk.relativeFolder);
  result.StreamFiles = std::move(walk.found);

  int required = options.minStreamFiles.value_or(kDefaultMinStreamFiles);
  int count = static_cast<int>(result.StreamFiles.size());
  if (count >= required) return result;
  if (count == 0) return base::fail("no stream files found");
  if (!hasMergedFile(result.StreamFiles, videoID)) {
    return base::fail(fmt::format("not enough stream files ({} > {}): {}", required, count,
                                  base::join(result.StreamFiles, ", ")));
  }
  return result;
}

Downloader::CleanupOutcome Downloader::cleanupPartialDownloadArtifacts(std::string_view videoID,
                                                                       std::string_view pathPrefix) const {
  CleanupOutcome outcome;
  fs::path folder = WorkDirPath({pathPrefix, videoID});
  std::error_code ec;
  std::vector<fs::directory_entry> entries = sortedEntries(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return outcome;
  if (ec) {
    outcome.err = base::systemError("open " + folder.string(), ec.value());
    return outcome;
  }

  std::string prefix = std::string(videoID) + ".";
  std::string metadataName = base::toLowerAscii(std::string(videoID) + ".info.json");
  std::vector<base::Error> failures;
  for (const fs::directory_entry& entry : entries) {
    std::string name = entry.path().filename().string();
    if (isFolder(entry) || !name.starts_with(prefix) || base::toLowerAscii(name) == metadataName) continue;
    // A link is removed itself; what it points to is left alone.
    if (fs::remove(entry.path(), ec) || !ec || ec == std::errc::no_such_file_or_directory) {
      ++outcome.removed;
      continue;
    }
    failures.push_back(base::systemError("remove " + entry.path().string(), ec.value()));
  }
  if (!failures.empty()) outcome.err = base::join(std::move(failures));
  return outcome;
}

}  // namespace downloader
