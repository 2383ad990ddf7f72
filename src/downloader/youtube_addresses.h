// YouTube's addresses that yt-dlp is pointed at and that the engine shows.
// The hosts are settings (scheme and host, no trailing "/"), so tests can
// point them at 127.0.0.1; the defaults are YouTube's public hosts.
#pragma once

#include <string>
#include <string_view>

#include "youtube/web_host.h"

namespace downloader {

inline constexpr std::string_view kDefaultWebHost = youtube::kDefaultWebHost;
inline constexpr std::string_view kDefaultImageHost = "https://i.ytimg.com";

// <host>/channel/<channel id>/<tab>
std::string channelTabURL(std::string_view webHost, std::string_view channelID, std::string_view tab);
// <host>/watch?v=<video id>
std::string watchURL(std::string_view webHost, std::string_view videoID);
// <image host>/vi/<video id>/hqdefault.jpg
std::string thumbnailURL(std::string_view imageHost, std::string_view videoID);

}  // namespace downloader
