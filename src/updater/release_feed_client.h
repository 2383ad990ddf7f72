// The release feed of the program's own repository, read without
// credentials: the list of its releases, and the newest published release
// that carries an asset for this platform.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/http/client.h"
#include "base/log/logger.h"
#include "base/platform_string.h"
#include "base/releasefeed/release.h"
#include "updater/release.h"

namespace updater {

inline constexpr std::string_view kDefaultFeedApiBase = "https://api.github.com";

struct FeedSettings {
  // Scheme and host of the release-feed service, without a trailing "/".
  std::string apiBase{kDefaultFeedApiBase};
  std::string owner{};
  std::string repository{};
  // Releases the feed marks as prereleases count only when set.
  bool includePrereleases = false;
  std::string platform{base::kPlatformString};
  // Lets the feed and every file beside an asset come over plain http from
  // loopback hosts, where tests serve their fakes; never set in the program.
  bool allowLoopbackHttp = false;
};

class ReleaseFeedClient {
 public:
  ReleaseFeedClient(FeedSettings settings, http::Client client, base::log::Logger log);

  // Every release the feed lists, drafts and prereleases included, newest
  // first as the feed orders them. A status other than 200 is an error
  // carrying the code ("... status code: 503").
  [[nodiscard]] base::Result<std::vector<releasefeed::Release>> ListReleases(const base::Context& ctx) const;

  // The highest version among the releases that are published (no draft),
  // allowed on this channel, tagged with a semantic version and carrying an
  // asset for the platform (the first such asset in the feed's order);
  // none when no release qualifies.
  [[nodiscard]] base::Result<std::optional<Release>> LatestRelease(const base::Context& ctx) const;

  const FeedSettings& settings() const { return settings_; }

 private:
  std::optional<Release> qualify(const releasefeed::Release& release) const;

  const FeedSettings settings_;
  // Sending needs a non-const handle; a client may be used from any thread.
  mutable http::Client client_;
  base::log::Logger log_;
};

}  // namespace updater
