// A channel's public video feed (an Atom document) as the feed reader
// decodes it.
#pragma once

#include <string>
#include <vector>

#include "base/time_text.h"

namespace youtube {

struct Link {
  std::string Href;
};

// One entry of the feed.
struct Video {
  std::string ID;
  std::string Title;
  std::string Description;
  base::TimePoint PublishedAt = base::kZeroTime;
  base::TimePoint UpdatedAt = base::kZeroTime;
  std::string ChannelID;
  youtube::Link Link;
};

struct Channel {
  // The root element's local name: always "feed" once decoded.
  std::string XMLName;
  std::string Title;
  std::vector<Video> Videos;
};

}  // namespace youtube
