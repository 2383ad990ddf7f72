// yt-dlp's release feeds on 127.0.0.1: the stable and nightly repositories'
// latest-release documents, with every asset of a release (executables and
// checksum lists) served under "/download/<tag>/<name>". A feed with nothing
// published answers 404. Every request is recorded.
#pragma once

#include <cstdint>
#include <mutex>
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
};

struct FakeRelease {
  std::string tag{};
  std::vector<FakeAsset> assets{};
};

// "<sha256 hex>  <name>" for each asset, as release checksum lists are written.
std::string checksumList(const std::vector<FakeAsset>& assets);

// A release as yt-dlp publishes one: executables for Linux and Windows and a
// "SHA2-256SUMS" list that vouches for both.
FakeRelease typicalRelease(std::string tag, std::string linuxExecutable,
                           std::string windowsExecutable = "MZ windows build");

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

  // The address of an asset of a published release.
  std::string assetUrl(std::string_view tag, std::string_view name) const;
  size_t assetRequests(std::string_view tag, std::string_view name) const;
  size_t feedRequests(Feed feed) const;

  HttpFake& http() { return http_; }

 private:
  HttpFake http_;
};

}  // namespace fakes
