/*
 * Gathers a download's paths into one list; trimming serves only the test for blank names, so kept
 * paths come back exactly as stored.
 */
#include "downloader/download_result.h"

#include "base/strings.h"

namespace downloader {

std::vector<std::string> DownloadResult::Files() const {
  std::vector<std::string> files;
  files.reserve(StreamFiles.size() + 1);
  for (const std::string& file : StreamFiles) {
    if (!base::trimSpace(file).empty()) files.push_back(file);
  }
  if (!base::trimSpace(MetadataFile).empty()) files.push_back(MetadataFile);
  return files;
}

}  // namespace downloader
