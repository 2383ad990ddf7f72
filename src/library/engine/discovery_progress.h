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
  // Videos listed so far in this discovery: an estimate for the user that
  // grows across the windows, less the overlap each window lists again.
  int64_t Count = 0;
  std::string Tab;  // the tab being listed
  base::TimePoint StartedAt{};

  // The engine's bookkeeping behind Count; not for display.
  int64_t baseCount = 0;     // carried over from earlier listings
  int64_t lastRawCount = 0;  // the running listing's last report
  int64_t lastWindow = 0;    // where the running listing's window starts
};

}  // namespace library
