/*
 * Finds when a video was published by downloading its watch page and searching the raw text with
 * regular expressions, without parsing HTML or JSON. GetVideoPublishDate checks the id, sends the
 * request through a client with its own limits and hands the body to findPublishDate, which also
 * works alone on a page already at hand.
 */
#include "youtube/publish_date.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <span>

#include "youtube/ids.h"

namespace youtube {

namespace {

// What a desktop browser sends: YouTube serves its full page, with the
// structured data, only to one.
constexpr std::string_view kBrowserUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/91.0.4472.124 Safari/537.36";

std::span<const RE2> datePatterns() {
  // Compiled once, on first use, and shared by later calls; the order is the order of preference.
  static const RE2 patterns[] = {
      R"re(<meta itemprop="datePublished" content="([^"]+)")re",
      R"re("publishDate":"([^"]+)")re",
      R"re("uploadDate":"([^"]+)")re",
      R"re(datePublished":"([^"]+)")re",
  };
  return patterns;
}

// Starts from the given client's options, so whatever is not overridden here, such as its other
// settings, carries over.
http::ClientOptions watchPageClientOptions(const http::Client& client, const WatchPageOptions& options) {
  http::ClientOptions clientOptions = client.options();
  clientOptions.timeout = options.timeout;
  clientOptions.followRedirects = true;
  clientOptions.maxRedirects = options.maxRedirects;
  clientOptions.maxBodyBytes = options.maxPageBytes;
  return clientOptions;
}

}  // namespace

base::Result<base::TimePoint> findPublishDate(std::string_view page) {
  for (const RE2& pattern : datePatterns()) {
    std::string captured;
    if (!RE2::PartialMatch(page, pattern, &captured)) continue;
    // A captured text that does not parse moves on to the next pattern, not to a later occurrence
    // of the same one.
    if (base::Result<base::ZonedTime> parsed = base::parseRfc3339(captured)) return parsed->instant;
  }
  return base::fail("could not find publication date");
}

base::Result<base::TimePoint> GetVideoPublishDate(const base::Context& ctx, std::string_view videoId,
                                                  const WatchPageOptions& options,
                                                  const http::Client& client) {
  if (!isVideoId(videoId)) return base::fail(fmt::format("invalid YouTube video id {:?}", videoId));

  http::Request request{.url = options.webHost + "/watch", .query = {{"v", std::string(videoId)}}};
  request.headers.set("User-Agent", std::string(kBrowserUserAgent));
  request.headers.set("Accept-Language", "en-US,en;q=0.9");
  http::Client watchClient = client.withOptions(watchPageClientOptions(client, options));
  base::Result<http::Response> response = watchClient.send(ctx, request);
  if (!response) return base::fail(base::wrap(response.error(), "error retrieving publication date"));
  // Other success codes, such as 204, are refused as well; the error carries the whole body, which
  // can be as long as maxPageBytes allows.
  if (response->status > 200) {
    return base::fail("invalid response retrieving publication date: " + response->body);
  }
  return findPublishDate(response->body);
}

}  // namespace youtube
