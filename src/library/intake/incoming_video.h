// A candidate video as the filters of a match pipeline see it: what the
// database, the watch page and, later, the video's metadata tell.
#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "base/time_text.h"
#include "downloader/video_metadata.h"

namespace library {

struct IncomingVideo {
  int64_t ID = 0;  // the row id; 0 or less when the video has no row yet
  std::string YoutubeID;
  std::string ChannelYoutubeID;
  base::TimePoint PublishedAt = base::kZeroTime;  // zero when unknown
  int64_t Duration = 0;                           // seconds; 0 when unknown
  std::string Title;
  std::string Description;
  bool DedupOverride = false;  // the user declared it not a duplicate

  // Takes publication time, duration, title and description from the
  // video's metadata, as the second pass of the metadata stage does.
  void ApplyMetadata(const downloader::VideoMetadata& metadata);
};

}  // namespace library
