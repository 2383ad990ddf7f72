// The shape of a channel check: how often a channel is looked at, how much
// of each tab one check lists, and how the windows of the initial discovery
// walk down a long tab.
//
// A channel's first discovery lists every tab in windows of list positions
// that overlap, so that a video pushed down by new uploads while the walk
// goes on is still seen by the next window. Once the walk is over, each
// check lists only the newest entries of each tab.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "base/clock.h"

namespace library {

// A channel is due again once its last check is this old.
inline constexpr base::Duration kChannelCheckInterval = std::chrono::hours(1);
// The periodic job of the poll runs this often, and whenever it is woken.
inline constexpr base::Duration kChannelPollInterval = std::chrono::seconds(30);

// Entries listed per tab once the initial discovery is complete.
inline constexpr int kHeadSyncDepth = 50;
// The longest discovery window.
inline constexpr int kMaxDiscoveryWindow = 1000;
// Positions each new window lists again from the end of the one before.
inline constexpr int kDiscoveryWindowOverlap = 150;
// The streaming listing reports its running count this often.
inline constexpr int kDiscoveryProgressInterval = 100;

// List positions per tab in one discovery window, for a channel depth of
// `playlistDepth` entries (none given: the longest window).
constexpr int discoveryWindowSize(int playlistDepth) {
  if (playlistDepth <= 0) return kMaxDiscoveryWindow;
  return std::min(playlistDepth, kMaxDiscoveryWindow);
}

// How far the cursor moves once a window is done.
constexpr int64_t discoveryWindowStep(int windowSize) {
  int64_t step = windowSize > kDiscoveryWindowOverlap ? windowSize - kDiscoveryWindowOverlap : windowSize;
  return step > 0 ? step : kMaxDiscoveryWindow;
}

// The last position of the window that starts at `start`.
constexpr int64_t discoveryWindowEnd(int64_t start, int windowSize) { return start + windowSize - 1; }

}  // namespace library
