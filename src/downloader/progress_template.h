// The progress line yt-dlp prints for every progress step ("--progress-template").
#pragma once

#include <string_view>

#include "downloader/white_space.h"

namespace downloader {

namespace detail {
// Member order and names are what DownloadProgress reads back. The total
// falls back to yt-dlp's estimate when it does not know the size.
inline constexpr CompactText<256> kProgressTemplateText = CompactText<256>().append(R"({
  "status": "%(progress.status)s",
  "downloaded_bytes": "%(progress.downloaded_bytes)d",
  "speed": "%(progress.speed)f",
  "eta": "%(progress.eta)s",
  "total_bytes": "%(progress.total_bytes,progress.total_bytes_estimate)s",
  "filename": "%(info.filename)s"
})");
}  // namespace detail

// One JSON object on one line, every value a JSON string holding whatever
// yt-dlp printed for the field.
inline constexpr std::string_view kProgressTemplate = detail::kProgressTemplateText.view();

}  // namespace downloader
