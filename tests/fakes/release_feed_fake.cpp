/*
 * Builds releases with matching checksum files and serves them over the HTTP fake. Publishing or
 * adding a release first registers a download route for each asset, then registers a JSON document
 * that points at those routes. Latest-release feeds hold one document each, while a repository's
 * list grows in repositories_ and is registered afresh after each addition. The mutex guards that
 * map and the asset id counter. The request counters filter the HTTP fake's own record by path.
 */
#include "fakes/release_feed_fake.h"

#include <algorithm>

#include "base/hash.h"

namespace fakes {

namespace {

// Both the served route and the stated address come from here, so they agree. The path names no
// repository: releases of two repositories with the same tag and asset name share one route.
std::string assetPath(std::string_view tag, std::string_view name) {
  return "/download/" + std::string(tag) + "/" + std::string(name);
}

Reply jsonReply(const nlohmann::json& document) {
  return Reply{.headers = {{"Content-Type", "application/json"}}, .body = document.dump()};
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  return base::hashBytes(base::HashAlgorithm::kSha256, bytes)->hex();
}

std::string checksumList(const std::vector<FakeAsset>& assets) {
  std::string out;
  // Two spaces part the hash from the name, as sha256sum prints them.
  for (const FakeAsset& asset : assets) out += sha256Hex(asset.content) + "  " + asset.name + "\n";
  return out;
}

FakeRelease typicalRelease(std::string tag, std::string linuxExecutable, std::string windowsExecutable) {
  std::vector<FakeAsset> executables = {
      {.name = "yt-dlp_linux", .content = std::move(linuxExecutable)},
      {.name = "yt-dlp.exe", .content = std::move(windowsExecutable)},
  };
  // The executables are copied into the release, so the list below can still be computed from
  // them. The checksum file does not list itself.
  FakeRelease release{.tag = std::move(tag), .assets = executables};
  release.assets.push_back({.name = "SHA2-256SUMS", .content = checksumList(executables)});
  return release;
}

FakeRelease programRelease(std::string tag, std::string assetName, std::string content) {
  FakeAsset asset{.name = std::move(assetName), .content = std::move(content)};
  FakeRelease release{.tag = std::move(tag), .assets = {asset}, .notes = "Release notes"};
  // The sidecar holds the bare hash and a newline, without a name; checksums.txt holds the hash
  // and the name.
  release.assets.push_back({.name = asset.name + ".sha256", .content = sha256Hex(asset.content) + "\n"});
  release.assets.push_back({.name = "checksums.txt", .content = checksumList({asset})});
  return release;
}

ReleaseFeedFake::ReleaseFeedFake() {
  for (Feed feed : {Feed::stable, Feed::nightly}) {
    // Both feeds get a route at once, so a client that asks before publish() meets a 404 with a
    // JSON body.
    http_.on("GET", std::string(feedPath(feed)), Reply{.status = 404, .body = R"({"message":"Not Found"})"});
  }
}

std::string_view ReleaseFeedFake::feedPath(Feed feed) {
  return feed == Feed::stable ? "/repos/yt-dlp/yt-dlp/releases/latest"
                              : "/repos/yt-dlp/yt-dlp-nightly-builds/releases/latest";
}

// Registers the download routes and returns the "assets" array for the release document. It takes
// the mutex for the id counter, so callers must not hold it.
nlohmann::json ReleaseFeedFake::serveAssets(const FakeRelease& release) {
  nlohmann::json assets = nlohmann::json::array();
  for (const FakeAsset& asset : release.assets) {
    std::string path = assetPath(release.tag, asset.name);
    int64_t id = asset.id;
    // On a new fake, assets with ids 0, 50 and 0 are listed as 1, 50 and 2: a fixed id does not
    // advance the counter.
    if (id == 0) {
      std::lock_guard lock(mu_);
      id = nextAssetId_++;
    }
    // The stated address and size may differ from what is served, which lets a test describe a
    // wrong size or a download elsewhere.
    assets.push_back({{"id", id},
                      {"name", asset.name},
                      {"browser_download_url", asset.address.empty() ? http_.url(path) : asset.address},
                      {"size", asset.declaredSize.value_or(static_cast<int64_t>(asset.content.size()))},
                      {"content_type", "application/octet-stream"},
                      {"state", "uploaded"}});
    // The fake's own route is registered even when the feed states another address.
    http_.on("GET", path,
             asset.reply.value_or(
                 Reply{.headers = {{"Content-Type", "application/octet-stream"}}, .body = asset.content}));
  }
  return assets;
}

void ReleaseFeedFake::publish(Feed feed, const FakeRelease& release) {
  // Building the document calls serveAssets(), so the downloads are in place before the feed names
  // them.
  nlohmann::json document = {{"tag_name", release.tag},
                             {"name", "yt-dlp " + release.tag},
                             {"published_at", "2026-03-17T23:29:23Z"},
                             {"draft", false},
                             {"assets", serveAssets(release)}};
  answerFeed(feed, jsonReply(document));
}

void ReleaseFeedFake::answerFeed(Feed feed, Reply reply) {
  http_.on("GET", std::string(feedPath(feed)), reply);
}

std::string ReleaseFeedFake::releasesPath(std::string_view owner, std::string_view repository) {
  return "/repos/" + std::string(owner) + "/" + std::string(repository) + "/releases";
}

void ReleaseFeedFake::addRelease(const FakeRelease& release, std::string_view owner,
                                 std::string_view repository) {
  // A draft has a null publication date. This is built before the lock below, because
  // serveAssets() locks the same mutex.
  nlohmann::json document = {
      {"tag_name", release.tag},
      {"name", release.tag},
      {"body", release.notes},
      {"draft", release.draft},
      {"prerelease", release.prerelease},
      {"published_at", release.draft ? nullptr : nlohmann::json("2026-03-23T11:12:38Z")},
      {"author", {{"login", "release-bot"}}},
      {"assets", serveAssets(release)}};
  std::string path = releasesPath(owner, repository);
  nlohmann::json list;
  {
    std::lock_guard lock(mu_);
    nlohmann::json& releases = repositories_[path];
    // The first use of a path creates a null value, which must become an array before insert() can
    // work on it.
    if (releases.is_null()) releases = nlohmann::json::array();
    // Adding v1 and then v2 gives the list v2, v1.
    releases.insert(releases.begin(), document);
    list = releases;
  }
  answerReleases(jsonReply(list), owner, repository);
}

void ReleaseFeedFake::answerReleases(Reply reply, std::string_view owner, std::string_view repository) {
  // The stored list stays as it was, so a later addRelease() registers the full list again, with
  // the new release in front.
  http_.on("GET", releasesPath(owner, repository), reply);
}

std::string ReleaseFeedFake::assetUrl(std::string_view tag, std::string_view name) const {
  // This is the fake's own address, even for an asset whose feed entry states another.
  return http_.url(assetPath(tag, name));
}

size_t ReleaseFeedFake::assetRequests(std::string_view tag, std::string_view name) const {
  std::string path = assetPath(tag, name);
  auto all = http_.requests();
  return std::ranges::count_if(all, [&](const RecordedRequest& r) { return r.path == path; });
}

size_t ReleaseFeedFake::feedRequests(Feed feed) const {
  auto all = http_.requests();
  return std::ranges::count_if(all, [&](const RecordedRequest& r) { return r.path == feedPath(feed); });
}

size_t ReleaseFeedFake::releasesRequests(std::string_view owner, std::string_view repository) const {
  std::string path = releasesPath(owner, repository);
  auto all = http_.requests();
  return std::ranges::count_if(all, [&](const RecordedRequest& r) { return r.path == path; });
}

size_t ReleaseFeedFake::downloadRequests() const {
  auto all = http_.requests();
  // The prefix covers checksum files as well as executables, under any tag.
  return std::ranges::count_if(all,
                               [](const RecordedRequest& r) { return r.path.starts_with("/download/"); });
}

}  // namespace fakes
