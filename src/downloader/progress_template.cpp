#include "downloader/progress_template.h"

#include "downloader/white_space.h"

namespace downloader {

// Member order and names are what DownloadProgress reads back. The total
// falls back to yt-dlp's estimate when it does not know the size.
const std::string kProgressTemplate = removeWhiteSpace(R"({
  "status": "%(progress.status)s",
  "downloaded_bytes": "%(progress.downloaded_bytes)d",
  "speed": "%(progress.speed)f",
  "eta": "%(progress.eta)s",
  "total_bytes": "%(progress.total_bytes,progress.total_bytes_estimate)s",
  "filename": "%(info.filename)s"
})");

}  // namespace downloader
