#include "downloader/format_filter.h"

#include "downloader/white_space.h"

namespace downloader {
namespace {

// The audio half of every preset. Format ids 256, 258, 327, 328 and 380 are
// multi-channel tracks and 251 the Opus track, which the platform's players
// handle poorly.
constexpr std::string_view kAudio = R"(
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

FormatFilter preset(std::string_view maxHeight) {
  std::string selector = R"(
    bestvideo
      [ext=mp4]
      [vcodec!*=av01]
      [vcodec!*=vp09]
      [height<=)";
  selector.append(maxHeight).append("]\n  +").append(kAudio);
  return removeWhiteSpace(selector);
}

}  // namespace

const FormatFilter FormatFilter1080p = preset("1080");
const FormatFilter FormatFilter720p = preset("720");
const FormatFilter FormatFilter480p = preset("480");

}  // namespace downloader
