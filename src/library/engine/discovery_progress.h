// A running discovery of one channel's videos, as the interface shows it.
#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"

namespace library {

struct DiscoveryProgress {
  int64_t ChannelID = 0;
  std::string YoutubeID;
  std::string ChannelTitle;
  int64_t Count = 0;  // videos listed so far
  std::string Tab;    // the tab being listed
  base::TimePoint StartedAt{};
};

}  // namespace library
