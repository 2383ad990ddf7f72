/*
 * Fetches a page of releases over HTTP and picks the highest version usable on this platform.
 * LatestRelease calls ListReleases, passes each entry through qualify, which turns it into an
 * updater Release or drops it, and keeps the greatest by semantic version. Transport, status and
 * decode failures come back as errors, while a list without a fitting entry is a success holding
 * an empty optional.
 */
#include "updater/release_feed_client.h"

#include <fmt/format.h>

#include "base/http/errors.h"
#include "base/releasefeed/download_address.h"
#include "updater/platform_asset.h"

namespace updater {

ReleaseFeedClient::ReleaseFeedClient(FeedSettings settings, http::Client client, base::log::Logger log)
    : settings_(std::move(settings)), client_(std::move(client)), log_(std::move(log)) {}

base::Result<std::vector<releasefeed::Release>> ReleaseFeedClient::ListReleases(
    const base::Context& ctx) const {
  // The newest releases come first; one full page reaches far enough back.
  http::Request request{
      .url = fmt::format("{}/repos/{}/{}/releases", settings_.apiBase, settings_.owner, settings_.repository),
      .query = {{"per_page", "100"}}};
  request.headers.set("Accept", "application/vnd.github+json");
  base::Result<http::Response> response =
      releasefeed::sendToAcceptedAddress(client_, ctx, request, settings_.allowLoopbackHttp);
  if (!response) return base::fail(base::wrap(response.error(), "failed to list releases"));
  if (response->status != 200) {
    return base::fail(http::statusError(
        response->status, fmt::format("failed to list releases ({}): status code: {}",
                                      http::describeRequest("GET", request.url), response->status)));
  }
  auto releases = releasefeed::decodeReleaseList(response->body);
  if (!releases) return base::fail(base::wrap(releases.error(), "failed to read the release list"));
  return releases;
}

std::optional<Release> ReleaseFeedClient::qualify(const releasefeed::Release& release) const {
  if (release.Draft || (release.Prerelease && !settings_.includePrereleases)) return std::nullopt;
  base::Result<base::Semver> version = base::Semver::parseTag(release.TagName);
  // A tag that does not parse drops this entry alone, so one odd tag such as "nightly" does not
  // fail the whole lookup.
  if (!version) {
    log_.debug("skipping release without a semantic version", {{"tag", release.TagName}});
    return std::nullopt;
  }
  for (const releasefeed::Asset& asset : release.Assets) {
    if (asset.BrowserDownloadURL.empty() || !isPlatformAsset(asset.Name, settings_.platform)) continue;
    // Moving the version out inside the loop works because the function returns here and does not
    // read it again.
    return Release{.Version = std::move(*version),
                   .AssetURL = asset.BrowserDownloadURL,
                   .AssetName = asset.Name,
                   .AssetID = asset.ID,
                   .ReleaseNotes = release.Body,
                   .Prerelease = release.Prerelease};
  }
  return std::nullopt;
}

base::Result<std::optional<Release>> ReleaseFeedClient::LatestRelease(const base::Context& ctx) const {
  auto releases = ListReleases(ctx);
  if (!releases) return base::fail(releases.error());
  std::optional<Release> latest;
  for (const releasefeed::Release& candidate : *releases) {
    std::optional<Release> release = qualify(candidate);
    // Strictly greater, so of two equal versions the one earlier in the feed stays. Versions are
    // compared, not positions or text: from 1.9.0, 1.10.0 and 1.8.4 the result is 1.10.0.
    if (release && (!latest || release->Version > latest->Version)) latest = std::move(release);
  }
  return latest;
}

}  // namespace updater
