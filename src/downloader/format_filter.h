// yt-dlp format selectors: the three quality presets downloads use.
#pragma once

#include <string>
#include <string_view>

namespace downloader {

// A yt-dlp format selector, as yt-dlp receives it after "-f".
using FormatFilter = std::string;

// The best mp4 video stream without AV1 or VP9 up to the preset's height,
// merged with the best non-WebM audio stream outside the listed format ids,
// preferring the original-language track.
extern const FormatFilter FormatFilter1080p;
extern const FormatFilter FormatFilter720p;
extern const FormatFilter FormatFilter480p;

}  // namespace downloader
