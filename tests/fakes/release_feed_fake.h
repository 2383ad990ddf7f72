// Release feeds on 127.0.0.1, every request recorded:
// - yt-dlp's: the stable and nightly repositories' latest-release documents
//   (404 while nothing is published);
// - the program's own: a repository's list of releases, drafts and
//   prereleases included, newest first (an empty list until one is added).
// Every asset of a release (executables, archives, checksum files) is served
// under "/download/<tag>/<name>".
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/http_fake.h"

namespace fakes {

struct FakeAsset {
  std::string name{};
  std::string content{};
  // How the asset's download is answered, when not simply with `content`.
  std::optional<Reply> reply{};
  // The size the feed states; the content's size when unset.
  std::optional<int64_t> declaredSize{};
  // The download address the feed states; the fake's own when empty.
  std::string address{};
  // The feed's asset id; numbered from 1 in the order served when 0.
  int64_t id = 0;
};

struct FakeRelease {
  std::string tag{};
  std::vector<FakeAsset> assets{};
  bool draft = false;
  bool prerelease = false;
  std::string notes{};
};

// "<sha256 hex>  <name>" for each asset, as release checksum lists are written.
std::string checksumList(const std::vector<FakeAsset>& assets);

// A release as yt-dlp publishes one: executables for Linux and Windows and a
// "SHA2-256SUMS" list that vouches for both.
FakeRelease typicalRelease(std::string tag, std::string linuxExecutable,
                           std::string windowsExecutable = "MZ windows build");

// The program's own repository in tests.
inline constexpr std::string_view kProgramOwner = "zentri";
inline constexpr std::string_view kProgramRepository = "zentrisync-desktop";

std::string sha256Hex(std::string_view bytes);

// A release of the program with one asset, its "<asset>.sha256" sidecar and
// a "checksums.txt" that lists it.
FakeRelease programRelease(std::string tag, std::string assetName, std::string content);

class ReleaseFeedFake {
 public:
  enum class Feed { stable, nightly };

  ReleaseFeedFake();

  // What the release-feed API base setting is set to.
  std::string apiBase() const { return http_.url(); }
  static std::string_view feedPath(Feed feed);

  void publish(Feed feed, const FakeRelease& release);
  // The feed answers with `reply` instead of a release document.
  void answerFeed(Feed feed, Reply reply);

  // "/repos/<owner>/<repository>/releases".
  static std::string releasesPath(std::string_view owner = kProgramOwner,
                                  std::string_view repository = kProgramRepository);
  // Adds a release to the repository's list, ahead of those added before.
  void addRelease(const FakeRelease& release, std::string_view owner = kProgramOwner,
                  std::string_view repository = kProgramRepository);
  // The list answers with `reply` instead.
  void answerReleases(Reply reply, std::string_view owner = kProgramOwner,
                      std::string_view repository = kProgramRepository);
  size_t releasesRequests(std::string_view owner = kProgramOwner,
                          std::string_view repository = kProgramRepository) const;
  // Requests for any file under "/download/".
  size_t downloadRequests() const;

  // The address of an asset of a published release.
  std::string assetUrl(std::string_view tag, std::string_view name) const;
  size_t assetRequests(std::string_view tag, std::string_view name) const;
  size_t feedRequests(Feed feed) const;

  HttpFake& http() { return http_; }

 private:
  nlohmann::json serveAssets(const FakeRelease& release);

  HttpFake http_;
  std::mutex mu_;
  int64_t nextAssetId_ = 1;
  std::map<std::string, nlohmann::json, std::less<>> repositories_;
};

}  // namespace fakes
