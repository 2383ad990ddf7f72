// The listing of a channel's tabs: which videos a YouTube channel has, as
// yt-dlp lists them without downloading anything.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace downloader {

// One tab of a channel page: "videos", "shorts" or "streams".
using Tab = std::string;

inline constexpr std::string_view kTabVideos = "videos";
inline constexpr std::string_view kTabShorts = "shorts";
inline constexpr std::string_view kTabStreams = "streams";

// A tab outside the three; it would become part of the channel's address.
inline const base::Error ErrUnknownTab{"unknown channel tab"};

// The tabs listed when a caller names none, in this order.
const std::vector<Tab>& defaultTabs();

// `unknown channel tab "<tab>"` unless it is one of the three.
[[nodiscard]] base::Status checkTab(std::string_view tab);

struct Playlist {
  std::string ChannelID;
  downloader::Tab Tab;
  // In the order of the tab's page.
  std::vector<std::string> Videos;

  bool operator==(const Playlist&) const = default;
};

struct PlaylistProgress {
  downloader::Tab Tab;
  // Ids seen so far across the tabs of one call.
  int Count = 0;

  bool operator==(const PlaylistProgress&) const = default;
};

// Called between lines, on the listing's own thread; may be empty.
using PlaylistProgressCallback = std::function<void(const PlaylistProgress&)>;

}  // namespace downloader

namespace downloader {

// The window of a listing: "--playlist-items first:last" when start or end
// is given and the range is not empty, else "--playlist-end limit" when a
// limit is given, else nothing. With a start and no end the window is
// `limit` entries long.
void appendPlaylistSelectionArgs(std::vector<std::string>& args, int limit, int start, int end);

}  // namespace downloader
