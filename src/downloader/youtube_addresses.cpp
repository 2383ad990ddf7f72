#include "downloader/youtube_addresses.h"

#include "base/url_encoding.h"

namespace downloader {

// The ids are checked before they get here; escaping them anyway keeps an
// address from ever taking a path or query apart.

std::string channelTabURL(std::string_view webHost, std::string_view channelID, std::string_view tab) {
  std::string url(webHost);
  url.append("/channel/").append(base::escapePathSegment(channelID));
  url.append("/").append(base::escapePathSegment(tab));
  return url;
}

std::string watchURL(std::string_view webHost, std::string_view videoID) {
  std::string url(webHost);
  url.append("/watch?v=").append(base::escapeQuery(videoID));
  return url;
}

std::string thumbnailURL(std::string_view imageHost, std::string_view videoID) {
  std::string url(imageHost);
  url.append("/vi/").append(base::escapePathSegment(videoID)).append("/hqdefault.jpg");
  return url;
}

}  // namespace downloader
