// The program's own files in the downloads folder, and nothing else there.
//
// The downloads folder is the user's choice and may hold the user's own
// files. The program writes only <root>/<channel id>/<video id>/<file> (the
// metadata file, stream files and yt-dlp's partial files of one video) and
// the upload packages in <root>/uploads. Everything that judges or removes
// files by name walks this layout alone: a file anywhere else is never
// looked at, however it is named.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"

namespace library {

// The folder of the upload packages, beside the channel folders.
inline constexpr std::string_view kUploadsFolderName = "uploads";

// A video id as the layout knows it: exactly 11 of [A-Za-z0-9_-]; a video
// folder is named by one.
bool matchesVideoIDPattern(std::string_view name);
// A channel folder is named by a channel id (the downloader's own rule for
// the folders it creates); the uploads folder is none.
bool isChannelFolderName(std::string_view name);

// `folder` as an absolute, lexically normal path without a trailing
// separator. Every path the housekeeping compares is built from this one
// root, so "downloads/", "./downloads" and "/abs/downloads" agree.
std::filesystem::path normalizedFolder(const std::filesystem::path& folder);

// The downloads-relative path of a `files` row as a full path from `root`,
// in the same normal form as the paths the walk produces.
std::string fullPathOf(const std::filesystem::path& root, std::string_view relativePath);

// True when `path` (absolute and lexically normal, as fullPathOf gives it)
// lies below `root` (as normalizedFolder gives it); the root itself is not.
bool isInsideFolder(const std::filesystem::path& root, const std::filesystem::path& path);

// One regular file of the layout.
struct OwnFile {
  // root/channel/video/name
  std::filesystem::path path;
  std::string channelFolder;
  // The name of the folder that holds the file: the file's video id.
  std::string videoID;
  std::string name;
  base::TimePoint modified;
};

// Visits every regular file at <root>/<channel folder>/<video folder>/, in
// lexical order at each level. Links are never followed (except `root`
// itself), other files and folders are passed over unopened. The first
// error (the root missing, a folder that cannot be read, an entry whose
// information cannot be read) ends the walk and is returned.
[[nodiscard]] base::Status walkOwnFiles(const std::filesystem::path& root,
                                        const std::function<void(const OwnFile&)>& visit);

// One upload package: <root>/uploads/<video id>.zip.
struct OwnPackage {
  std::filesystem::path path;
  std::string videoID;
};

// Visits every regular file of the uploads folder named as a package, in
// lexical order; no uploads folder is no package. Errors as walkOwnFiles.
[[nodiscard]] base::Status walkOwnPackages(const std::filesystem::path& root,
                                           const std::function<void(const OwnPackage&)>& visit);

// Removes one file; the system's error otherwise ("remove <path>: ...").
using FileRemover = std::function<base::Status(const std::filesystem::path&)>;
base::Status removeFile(const std::filesystem::path& path);

}  // namespace library
