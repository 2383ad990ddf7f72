// A video's publication instant, read from its watch page without yt-dlp.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/http/client.h"
#include "base/http/shared_client.h"
#include "base/time_text.h"
#include "youtube/web_host.h"

namespace youtube {

struct WatchPageOptions {
  // Scheme and host of YouTube's web pages, without a trailing "/".
  std::string webHost{kDefaultWebHost};
  // Bounds on one lookup, so a slow or endless answer cannot hold a
  // metadata worker.
  base::Duration timeout = std::chrono::seconds(30);
  int maxRedirects = 10;
  // Watch pages are one to two megabytes.
  size_t maxPageBytes = size_t{16} << 20;
};

// Fetches the watch page of `videoId` and returns the first publication
// instant found in it (see findPublishDate). Errors: "error retrieving
// publication date: ..." when the request fails, "invalid response
// retrieving publication date: <page>" for a status above 200, and "could not
// find publication date".
[[nodiscard]] base::Result<base::TimePoint> GetVideoPublishDate(
    const base::Context& ctx, std::string_view videoId, const WatchPageOptions& options = {},
    const http::Client& client = http::sharedClient());

// Tries, in order, the page's datePublished meta element, its "publishDate"
// and "uploadDate" members, and any datePublished member; the first whose
// first occurrence holds an RFC 3339 instant gives the result.
[[nodiscard]] base::Result<base::TimePoint> findPublishDate(std::string_view page);

}  // namespace youtube
