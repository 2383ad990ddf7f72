// yt-dlp format selectors: the three quality presets downloads use.
#pragma once

#include <string>
#include <string_view>

#include "downloader/white_space.h"

namespace downloader {

// A yt-dlp format selector, as yt-dlp receives it after "-f".
using FormatFilter = std::string;

namespace detail {

inline constexpr std::string_view kPresetVideo = R"(
  bestvideo
    [ext=mp4]
    [vcodec!*=av01]
    [vcodec!*=vp09]
    [height<=)";

// Format ids 256, 258, 327, 328 and 380 are multi-channel tracks and 251
// the Opus track, which the platform's players handle poorly; the track in
// the original language comes first.
inline constexpr std::string_view kPresetAudio = R"(
  ]
  +
  (
    bestaudio
      [ext!*=webm]
      [format_id!*=258]
      [format_id!*=380]
      [format_id!*=251]
      [format_id!*=256]
      [format_id!*=327]
      [format_id!*=328]
      [format_note*=original]
    /
    bestaudio
      [ext!*=webm]
      [format_id!*=258]
      [format_id!*=380]
      [format_id!*=251]
      [format_id!*=256]
      [format_id!*=327]
      [format_id!*=328]
  )
)";

constexpr CompactText<512> preset(std::string_view maxHeight) {
  CompactText<512> selector;
  selector.append(kPresetVideo).append(maxHeight).append(kPresetAudio);
  return selector;
}

inline constexpr CompactText<512> kPreset1080p = preset("1080");
inline constexpr CompactText<512> kPreset720p = preset("720");
inline constexpr CompactText<512> kPreset480p = preset("480");

}  // namespace detail

// The best mp4 video stream without AV1 or VP9 up to the preset's height,
// merged with the best non-WebM audio stream outside the listed format ids.
inline constexpr std::string_view FormatFilter1080p = detail::kPreset1080p.view();
inline constexpr std::string_view FormatFilter720p = detail::kPreset720p.view();
inline constexpr std::string_view FormatFilter480p = detail::kPreset480p.view();

}  // namespace downloader
