/*
 * Builds the relative paths of a video's files, creates folders, and answers questions about paths
 * on disk. The two path builders only join text and touch no file; their results still have to be
 * placed under the work directory.
 */
#include "downloader/download_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/system_error.h"
#include "platform/durable_file.h"

namespace downloader {

std::string videoFolderPath(std::string_view pathPrefix, std::string_view videoID) {
  std::string path;
  if (!pathPrefix.empty()) path.append(pathPrefix).append("/");
  path.append(videoID);
  return path;
}

std::string metadataFilePath(std::string_view pathPrefix, std::string_view videoID) {
  return videoFolderPath(pathPrefix, videoID).append("/").append(videoID).append(".info.json");
}

base::Status makeFolders(const std::filesystem::path& path, mode_t mode) {
  // Walk up to the first folder that exists, then create downwards.
  std::vector<std::filesystem::path> missing;
  // A relative path ends the walk with an empty parent, an absolute one at the root, which is its
  // own parent. An empty path creates nothing and succeeds.
  for (std::filesystem::path p = path.lexically_normal(); !p.empty(); p = p.parent_path()) {
    struct stat st {};
    // Whatever makes stat fail counts as missing here; if the cause is something else, such as a
    // denied permission, mkdir meets it below and reports it.
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return base::fail(base::systemError("mkdir " + p.string(), ENOTDIR));
      break;
    }
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is accepted because another thread or process may create the same folder between the
    // stat and this call.
    if (::mkdir(it->c_str(), mode) != 0 && errno != EEXIST) {
      return base::fail(base::systemError("mkdir " + it->string(), errno));
    }
  }
  return base::ok();
}

base::Result<std::string> readTextFile(const std::filesystem::path& path) {
  return platform::readWholeFile(path);
}

bool liesInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  if (ec) return false;
  std::filesystem::path root = std::filesystem::canonical(folder, ec);
  if (ec) return false;
  // The comparison goes by whole path components, not characters, so "/work/ab" is not taken to
  // lie inside "/work/a".
  auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
  return rootEnd == root.end();
}

std::string escapeOutputTemplate(std::string_view path) {
  std::string escaped;
  escaped.reserve(path.size());
  for (char c : path) {
    if (c == '%') escaped.push_back('%');
    escaped.push_back(c);
  }
  return escaped;
}

}  // namespace downloader
