// The plain channel listing: yt-dlp prints the ids of a tab, all at the end.
#include <fmt/format.h>

#include "downloader/downloader.h"
#include "downloader/youtube_addresses.h"
#include "downloader/youtube_ids.h"
#include "downloader/ytdlp_error.h"

namespace downloader {

// An end given by the caller wins over the limit. Without an end, the limit counts from the start:
// limit 10 with start 5 gives last = 10 + 5 - 1, so "5:14". A range that runs backwards, such as
// start 5 with end 3, is dropped and the limit alone applies.
void appendPlaylistSelectionArgs(std::vector<std::string>& args, int limit, int start, int end) {
  if (start > 0 || end > 0) {
    int first = std::max(start, 1);
    int last = (end < 1 && limit > 0) ? limit + first - 1 : end;
    if (last >= first) {
      args.push_back("--playlist-items");
      args.push_back(fmt::format("{}:{}", first, last));
      return;
    }
  }
  // A limit of zero or less adds no argument, so yt-dlp lists the whole tab.
  if (limit > 0) {
    args.push_back("--playlist-end");
    args.push_back(std::to_string(limit));
  }
}

base::Result<std::vector<std::string>> Downloader::buildPlaylistArgs(std::string_view channelID,
                                                                     std::string_view tab, int limit,
                                                                     int start, int end) const {
  // Both texts become part of the URL below, so they are checked before any argument is built.
  if (auto checked = checkChannelID(channelID); !checked) return base::fail(checked.error());
  if (auto checked = checkTab(tab); !checked) return base::fail(checked.error());
  // With "--flat-playlist" yt-dlp lists the entries without opening each video's page.
  std::vector<std::string> args{"--skip-download", "--get-id", "--flat-playlist"};
  appendPlaylistSelectionArgs(args, limit, start, end);
  appendCookiesFromBrowserArg(args);
  args.push_back(channelTabURL(webHost_, channelID, tab));
  return args;
}

base::Result<Playlist> Downloader::getPlaylist(const base::Context& ctx, std::string_view channelID,
                                               std::string_view tab, int limit, int start, int end) const {
  auto args = buildPlaylistArgs(channelID, tab, limit, start, end);
  if (!args) return base::fail(args.error());
  Playlist playlist{std::string(channelID), Tab(tab), {}};
  auto ids = callSimple(ctx, std::move(*args));
  if (!ids) {
    // yt-dlp's way of saying the channel has no such tab.
    if (!base::is(ids.error(), ErrNoChannelPlaylist)) return base::fail(ids.error());
    // A missing tab is a success with no videos, not an error. GetPlaylists relies on this to go
    // on to the next tab when a channel has, say, no streams.
    logger_.debug("no playlist found", {{"channel_id", channelID}, {"playlist", tab}});
    return playlist;
  }
  playlist.Videos = std::move(*ids);
  logger_.info("playlist retrieved", {{"tab", tab}, {"count", playlist.Videos.size()}});
  return playlist;
}

base::Result<Playlist> Downloader::GetPlaylist(const base::Context& ctx, std::string_view channelID,
                                               std::string_view tab, int limit) const {
  return getPlaylist(ctx, channelID, tab, limit, 0, 0);
}

base::Result<std::vector<Playlist>> Downloader::GetPlaylists(const base::Context& ctx,
                                                             std::string_view channelID, int limit,
                                                             const std::vector<Tab>& tabs) const {
  // Both sides are const lvalues of the same type, so the reference binds to one of them without a
  // copy.
  const std::vector<Tab>& listed = tabs.empty() ? defaultTabs() : tabs;
  std::vector<Playlist> playlists;
  playlists.reserve(listed.size());
  for (const Tab& tab : listed) {
    auto playlist = getPlaylist(ctx, channelID, tab, limit, 0, 0);
    // The first real error discards the tabs already listed; the caller gets all of them or none.
    // The limit applies to each tab, not to the sum.
    if (!playlist) return base::fail(playlist.error());
    playlists.push_back(std::move(*playlist));
  }
  return playlists;
}

base::Result<std::vector<Playlist>> Downloader::GetAllPlaylists(const base::Context& ctx,
                                                                std::string_view channelID, int limit) const {
  return GetPlaylists(ctx, channelID, limit, {});
}

}  // namespace downloader
