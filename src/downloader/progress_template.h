// The progress line yt-dlp prints for every progress step ("--progress-template").
#pragma once

#include <string_view>

#include "downloader/white_space.h"

namespace downloader {

namespace detail {
// Member order and names are what DownloadProgress reads back. The total
// falls back to yt-dlp's estimate when it does not know the size.
//
// The file name is the one text that comes from outside (the downloads
// folder's path), so yt-dlp writes it as JSON itself ("j"): a quote, a tab
// or a backslash in it stays that character. It is the progress step's own
// file, the part being written: the video's record has no file name while
// its parts download.
inline constexpr CompactText<256> kProgressTemplateText = CompactText<256>().append(R"({
  "status": "%(progress.status)s",
  "downloaded_bytes": "%(progress.downloaded_bytes)d",
  "speed": "%(progress.speed)f",
  "eta": "%(progress.eta)s",
  "total_bytes": "%(progress.total_bytes,progress.total_bytes_estimate)s",
  "filename": %(progress.filename)j
})");
}  // namespace detail

// One JSON object on one line, every value a JSON string: the file name as
// yt-dlp encoded it, the others holding whatever yt-dlp printed for the field.
inline constexpr std::string_view kProgressTemplate = detail::kProgressTemplateText.view();

}  // namespace downloader
