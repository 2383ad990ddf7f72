// The downloader's files on disk: folders it creates, files it reads, and
// the checks that keep every path it handles inside the folder it belongs to.
//
// A video's files live in <work dir>/<prefix>/<video id>/: the metadata file
// <video id>.info.json, the stream files <video id>.f<format>.<ext> and
// yt-dlp's partial files beside them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace downloader {

// "<prefix>/<video id>" (just the id without a prefix), relative to the
// work directory.
std::string videoFolderPath(std::string_view pathPrefix, std::string_view videoID);
// "<prefix>/<video id>/<video id>.info.json", relative to the work directory.
std::string metadataFilePath(std::string_view pathPrefix, std::string_view videoID);

// Creates `path` and its missing parents, each with `mode` (less the umask).
[[nodiscard]] base::Status makeFolders(const std::filesystem::path& path, mode_t mode);

// The whole content of a file.
[[nodiscard]] base::Result<std::string> readTextFile(const std::filesystem::path& path);

// True when `path`, with every symbolic link resolved, is `folder` itself or
// lies below it (also resolved). A path that cannot be resolved is outside.
bool liesInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// A literal path inside a yt-dlp output template: "%" doubled, so that a
// folder named "100%" or "%(title)s" stays exactly that folder.
std::string escapeOutputTemplate(std::string_view path);

}  // namespace downloader
