/*
 * Builds an Updater from checked settings and serves release lookups and the files beside an
 * asset. NewUpdater validates the repository and the feed address before it makes the
 * ReleaseFeedClient; GetLatestRelease and ListReleases then go through that client. Files beside
 * an asset are fetched by get, which sends through the Updater's own client handle, at addresses
 * that baseOf derives from the asset's address. Both routes end in sendToAcceptedAddress with the
 * same loopback setting.
 */
#include "updater/updater.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>

#include "base/http/errors.h"
#include "base/http/shared_client.h"
#include "base/platform_string.h"
#include "base/releasefeed/download_address.h"
#include "base/strings.h"

namespace updater {

namespace {

using namespace std::chrono_literals;

// Owner and repository are put into the feed's request path as they are, without escaping, so a
// character such as "/" or "?" would change which address is asked. "." and ".." consist of
// allowed characters but are relative steps in a path, hence the separate test.
bool isRepositoryName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

std::string baseOf(const Release& release) {
  std::string_view url = release.AssetURL;
  if (!release.AssetName.empty() && url.ends_with(release.AssetName)) {
    url.remove_suffix(release.AssetName.size());
  }
  return std::string(url);
}

}  // namespace

// Starts from a copy of the shared client's options, so settings not named here carry over from
// it.
http::Client updateHttpClient() {
  http::ClientOptions options = http::sharedClient().options();
  options.connectTimeout = 15s;
  options.lowSpeedBytesPerSecond = 1024;
  options.lowSpeedTime = 60s;
  options.userAgent = "zentrisync-updater";
  return http::sharedClient().withOptions(options);
}

base::Result<Updater> Updater::NewUpdater(std::string_view owner, std::string_view repository,
                                          std::string currentVersion, bool prerelease,
                                          UpdaterOptions options) {
  if (!isRepositoryName(owner) || !isRepositoryName(repository)) {
    return base::fail(fmt::format("invalid release repository \"{}/{}\"", owner, repository));
  }
  // apiBase carries no trailing "/", so one is added for this check alone; the feed client
  // receives the address as it was given.
  if (!releasefeed::isAcceptedDownloadAddress(options.apiBase + "/", options.allowLoopbackHttp)) {
    return base::fail(fmt::format("invalid release feed address \"{}\": only https addresses are accepted",
                                  options.apiBase));
  }
  std::string name = fmt::format("{}/{}", owner, repository);
  options.logger.info("configured updater",
                      {{"repo", name}, {"os", base::kPlatformOs}, {"arch", base::kPlatformArch}});
  // The feed gets copies of the client and logger, and must be built before options is moved into
  // the constructor below.
  ReleaseFeedClient feed(FeedSettings{.apiBase = options.apiBase,
                                      .owner = std::string(owner),
                                      .repository = std::string(repository),
                                      .includePrereleases = prerelease,
                                      .platform = options.platform,
                                      .allowLoopbackHttp = options.allowLoopbackHttp},
                         options.client, options.logger);
  return Updater(std::move(currentVersion), std::move(name), std::move(feed), std::move(options));
}

// Only the client and logger are moved out of options, so the loopback flag can still be read
// afterwards.
Updater::Updater(std::string currentVersion, std::string repository, ReleaseFeedClient feed,
                 UpdaterOptions options)
    : currentVersion_(std::move(currentVersion)),
      repository_(std::move(repository)),
      feed_(std::move(feed)),
      client_(std::move(options.client)),
      log_(std::move(options.logger)),
      allowLoopbackHttp_(options.allowLoopbackHttp) {}

// Two layers are unpacked: the outer Result says whether the feed could be read, the inner
// optional whether a release qualified. Each failure is logged here and then returned as it is, so
// callers can tell ErrReleaseNotFound from a feed error.
base::Result<Release> Updater::GetLatestRelease(const base::Context& ctx) const {
  base::Result<std::optional<Release>> latest = feed_.LatestRelease(ctx);
  if (!latest) {
    log_.error("failed to get latest release", {{"err", latest.error()}});
    return base::fail(latest.error());
  }
  if (!*latest) {
    log_.error("release not found");
    return base::fail(ErrReleaseNotFound);
  }
  log_.info("found release",
            {{"rel_version", (*latest)->versionText()}, {"current_version", currentVersion_}});
  return std::move(**latest);
}

base::Result<std::vector<releasefeed::Release>> Updater::ListReleases(const base::Context& ctx) const {
  return feed_.ListReleases(ctx);
}

std::string Updater::GetChecksumURL(const Release& release) { return baseOf(release) + "checksums.txt"; }

std::string Updater::GetLegacyChecksumURL(const Release& release) { return baseOf(release) + "checksum.txt"; }

std::string Updater::GetAssetChecksumURL(const Release& release) {
  return baseOf(release) + release.AssetName + ".sha256";
}

std::string Updater::GetAssetBuildInfoURL(const Release& release) {
  return baseOf(release) + release.AssetName + ".buildinfo.json";
}

// A response with an error status still counts as a success here; each caller must test the status
// before it uses the body.
base::Result<http::Response> Updater::get(const base::Context& ctx, const std::string& url) const {
  return releasefeed::sendToAcceptedAddress(client_, ctx, http::Request{.url = url}, allowLoopbackHttp_);
}

base::Result<AssetBuildInfo> Updater::FetchAssetBuildInfo(const base::Context& ctx,
                                                          const Release& release) const {
  // With an empty name the address would end in a bare ".buildinfo.json", so the call fails before
  // a request is sent.
  if (base::trimSpace(release.AssetName).empty()) return base::fail("release asset name is empty");
  base::Result<http::Response> response = get(ctx, GetAssetBuildInfoURL(release));
  if (!response) return base::fail(base::wrap(response.error(), "failed to fetch build info sidecar"));
  // The status travels inside the error, so a missing sidecar (404) can be told from a server
  // failure (503).
  if (response->status != 200) {
    return base::fail(http::statusError(
        response->status, fmt::format("failed to fetch build info sidecar, status: {}", response->status)));
  }
  base::Result<AssetBuildInfo> info = decodeAssetBuildInfo(response->body);
  if (!info) return base::fail(base::wrap(info.error(), "failed to decode build info sidecar"));
  return info;
}

void dropFeedCredentialsFromEnvironment() {
  ::unsetenv("GITHUB_TOKEN");
  ::unsetenv("GH_TOKEN");
}

}  // namespace updater
