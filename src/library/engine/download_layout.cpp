/*
 * Finds files by reading one folder at a time into a sorted list and descending only into entries
 * whose type and name both fit. Both walks share readFolder, which closes its directory handle
 * before it returns, so a visitor runs with no folder open and may remove the file it is handed.
 * Nothing is kept between calls. Callers that compare paths build the root with normalizedFolder
 * first, then use fullPathOf and isInsideFolder, which work on path text without touching the
 * disk.
 */
#include "library/engine/download_layout.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "base/system_error.h"
#include "youtube/ids.h"

namespace library {

namespace fs = std::filesystem;

namespace {

constexpr size_t kVideoIDLength = 11;

// Spelled out as ASCII ranges so that the answer does not depend on the locale, as isalnum would.
bool isIDChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// `info` stays zeroed until the second pass of readFolder fills it.
struct Entry {
  std::string name;
  struct stat info {};
};

// The folder's entries sorted by name, each with its own information (a
// link's, not its target's).
base::Result<std::vector<Entry>> readFolder(const fs::path& folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return base::fail(base::systemError("open " + folder.string(), errno));
  std::vector<Entry> entries;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart, so a
    // value left by an earlier call must be cleared before each one.
    errno = 0;
    const dirent* found = ::readdir(dir.get());
    if (!found) {
      if (errno != 0) return base::fail(base::systemError("readdirent " + folder.string(), errno));
      break;
    }
    std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    // The name is copied because the next readdir may overwrite the buffer it points into.
    entries.push_back(Entry{.name = std::string(name)});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (Entry& entry : entries) {
    // Looked up relative to the open handle. An entry that vanishes after it was listed fails the
    // whole read, and with it the walk.
    if (::fstatat(::dirfd(dir.get()), entry.name.c_str(), &entry.info, AT_SYMLINK_NOFOLLOW) != 0) {
      return base::fail(base::systemError("lstat " + (folder / entry.name).string(), errno));
    }
  }
  return entries;
}

base::TimePoint modificationTime(const struct stat& info) {
  auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return base::TimePoint(std::chrono::duration_cast<base::TimePoint::duration>(since));
}

}  // namespace

bool matchesVideoIDPattern(std::string_view name) {
  return name.size() == kVideoIDLength && std::all_of(name.begin(), name.end(), isIDChar);
}

bool isChannelFolderName(std::string_view name) {
  return name != kUploadsFolderName && youtube::isChannelId(name);
}

// If the absolute path cannot be worked out, the folder is normalized as given and may stay
// relative.
fs::path normalizedFolder(const fs::path& folder) {
  std::error_code ec;
  fs::path absolute = fs::absolute(folder, ec);
  if (ec) absolute = folder;
  fs::path normal = absolute.lexically_normal();
  // "/a/b/" keeps an empty last element; the root "/" stays as it is.
  if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
    // With /srv as the current folder, "downloads/" has become "/srv/downloads/" here, and its
    // parent path is "/srv/downloads".
    normal = normal.parent_path();
  }
  return normal;
}

// The result can lie outside `root`: "../x" climbs out of it and an absolute `relativePath`
// replaces it. isInsideFolder is the test for that.
std::string fullPathOf(const fs::path& root, std::string_view relativePath) {
  return (root / relativePath).lexically_normal().string();
}

// Compares whole path elements, not characters: "/a/bc" is not inside "/a/b", though the text
// begins the same.
bool isInsideFolder(const fs::path& root, const fs::path& path) {
  auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return rootEnd == root.end() && pathAt != path.end();
}

base::Status walkOwnFiles(const fs::path& root, const std::function<void(const OwnFile&)>& visit) {
  auto channels = readFolder(root);
  if (!channels) return base::fail(channels.error());
  for (const Entry& channel : *channels) {
    // The type comes from the entry itself, so a link to a folder is no directory here and is not
    // entered.
    if (!S_ISDIR(channel.info.st_mode) || !isChannelFolderName(channel.name)) continue;
    fs::path channelPath = root / channel.name;
    auto videos = readFolder(channelPath);
    if (!videos) return base::fail(videos.error());
    for (const Entry& video : *videos) {
      if (!S_ISDIR(video.info.st_mode) || !matchesVideoIDPattern(video.name)) continue;
      fs::path videoPath = channelPath / video.name;
      auto files = readFolder(videoPath);
      if (!files) return base::fail(files.error());
      for (const Entry& file : *files) {
        if (!S_ISREG(file.info.st_mode)) continue;
        visit(OwnFile{.path = videoPath / file.name,
                      .channelFolder = channel.name,
                      .videoID = video.name,
                      .name = file.name,
                      .modified = modificationTime(file.info)});
      }
    }
  }
  return base::ok();
}

base::Status walkOwnPackages(const fs::path& root, const std::function<void(const OwnPackage&)>& visit) {
  const fs::path folder = root / kUploadsFolderName;
  struct stat info {};
  // lstat makes a link named as the uploads folder fail the directory test below, which ends the
  // walk with no package and no error.
  if (::lstat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) return base::ok();
    return base::fail(base::systemError("lstat " + folder.string(), errno));
  }
  if (!S_ISDIR(info.st_mode)) return base::ok();
  auto packages = readFolder(folder);
  if (!packages) return base::fail(packages.error());
  constexpr std::string_view kExtension = ".zip";
  for (const Entry& package : *packages) {
    std::string_view name = package.name;
    if (!S_ISREG(package.info.st_mode) || !name.ends_with(kExtension)) continue;
    // "abc_DEF-123.zip" leaves "abc_DEF-123", 11 characters, and is visited; "notes.zip" leaves 5
    // and is passed over.
    std::string_view videoID = name.substr(0, name.size() - kExtension.size());
    if (!matchesVideoIDPattern(videoID)) continue;
    visit(OwnPackage{.path = folder / package.name, .videoID = std::string(videoID)});
  }
  return base::ok();
}

// unlink removes a link itself, not its target. A file already gone is reported as an error.
base::Status removeFile(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return base::fail(base::systemError("remove " + path.string(), errno));
  return base::ok();
}

}  // namespace library
