// What a finished download leaves: the stream files yt-dlp wrote and the
// metadata file they came from.
#pragma once

#include <string>
#include <vector>

namespace downloader {

struct DownloadResult {
  std::string VideoID;
  // Relative to the work directory, exactly as passed to the download.
  std::string MetadataFile;
  // Relative to the work directory (prefix/video/name), in the order found.
  std::vector<std::string> StreamFiles;

  // The stream files that are not blank, then the metadata file unless it
  // is blank.
  std::vector<std::string> Files() const;

  bool operator==(const DownloadResult&) const = default;
};

}  // namespace downloader
