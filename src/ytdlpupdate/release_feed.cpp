/*
 * Fetches a release document with one GET and decodes its body, handing a transport or decoding
 * error back to the caller unchanged.
 */
#include "ytdlpupdate/release_feed.h"

#include <fmt/format.h>

namespace ytdlpupdate {

base::Result<Release> fetchLatestRelease(http::Doer& client, const base::Context& ctx,
                                         const std::string& url) {
  http::Request request{.url = url};
  request.headers.set("Accept", "application/vnd.github.v3+json");
  request.headers.set("User-Agent", "zentrisync-ytdlp-updater");
  base::Result<http::Response> response = client.send(ctx, request);
  if (!response) return std::unexpected(response.error());
  // Checked before decoding, so an error page is never read as a release.
  if (response->status != 200) {
    return base::fail(fmt::format("GitHub API returned status {} for {}", response->status, url));
  }
  return decodeRelease(response->body);
}

}  // namespace ytdlpupdate
