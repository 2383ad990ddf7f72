#include "fakes/release_feed_fake.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/hash.h"

namespace fakes {

namespace {

std::string sha256(std::string_view bytes) {
  return base::hashBytes(base::HashAlgorithm::kSha256, bytes)->hex();
}

std::string assetPath(std::string_view tag, std::string_view name) {
  return "/download/" + std::string(tag) + "/" + std::string(name);
}

}  // namespace

std::string checksumList(const std::vector<FakeAsset>& assets) {
  std::string out;
  for (const FakeAsset& asset : assets) out += sha256(asset.content) + "  " + asset.name + "\n";
  return out;
}

FakeRelease typicalRelease(std::string tag, std::string linuxExecutable, std::string windowsExecutable) {
  std::vector<FakeAsset> executables = {
      {.name = "yt-dlp_linux", .content = std::move(linuxExecutable)},
      {.name = "yt-dlp.exe", .content = std::move(windowsExecutable)},
  };
  FakeRelease release{.tag = std::move(tag), .assets = executables};
  release.assets.push_back({.name = "SHA2-256SUMS", .content = checksumList(executables)});
  return release;
}

ReleaseFeedFake::ReleaseFeedFake() {
  for (Feed feed : {Feed::stable, Feed::nightly}) {
    http_.on("GET", std::string(feedPath(feed)), Reply{.status = 404, .body = R"({"message":"Not Found"})"});
  }
}

std::string_view ReleaseFeedFake::feedPath(Feed feed) {
  return feed == Feed::stable ? "/repos/yt-dlp/yt-dlp/releases/latest"
                              : "/repos/yt-dlp/yt-dlp-nightly-builds/releases/latest";
}

void ReleaseFeedFake::publish(Feed feed, const FakeRelease& release) {
  nlohmann::json assets = nlohmann::json::array();
  for (const FakeAsset& asset : release.assets) {
    std::string path = assetPath(release.tag, asset.name);
    assets.push_back({{"name", asset.name},
                      {"browser_download_url", asset.address.empty() ? http_.url(path) : asset.address},
                      {"size", asset.declaredSize.value_or(static_cast<int64_t>(asset.content.size()))},
                      {"content_type", "application/octet-stream"}});
    http_.on("GET", path,
             asset.reply.value_or(
                 Reply{.headers = {{"Content-Type", "application/octet-stream"}}, .body = asset.content}));
  }
  nlohmann::json document = {{"tag_name", release.tag},
                             {"name", "yt-dlp " + release.tag},
                             {"published_at", "2026-03-17T23:29:23Z"},
                             {"draft", false},
                             {"assets", assets}};
  answerFeed(feed, Reply{.headers = {{"Content-Type", "application/json"}}, .body = document.dump()});
}

void ReleaseFeedFake::answerFeed(Feed feed, Reply reply) {
  http_.on("GET", std::string(feedPath(feed)), reply);
}

std::string ReleaseFeedFake::assetUrl(std::string_view tag, std::string_view name) const {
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

}  // namespace fakes
