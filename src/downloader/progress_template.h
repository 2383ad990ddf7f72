// The progress line yt-dlp prints for every progress step ("--progress-template").
#pragma once

#include <string>

namespace downloader {

// One JSON object on one line, every value a JSON string holding whatever
// yt-dlp printed for the field:
// {"status":"%(progress.status)s","downloaded_bytes":"%(progress.downloaded_bytes)d",...}
extern const std::string kProgressTemplate;

}  // namespace downloader
