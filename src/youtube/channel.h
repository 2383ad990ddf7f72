// A channel's public video feed (an Atom document) as the feed reader
// decodes it.
#pragma once

#include <string>
#include <vector>

#include "base/time_text.h"

namespace youtube {

struct Link {
  std::string href;
};

// One entry of the feed.
struct Video {
  std::string id;
  std::string title;
  std::string description;
  base::TimePoint publishedAt = base::kZeroTime;
  base::TimePoint updatedAt = base::kZeroTime;
  std::string channelId;
  Link link;
};

struct Channel {
  // The root element's local name: always "feed" once decoded.
  std::string xmlName;
  std::string title;
  std::vector<Video> videos;
};

}  // namespace youtube
