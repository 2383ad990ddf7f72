// The program's view of its own release feed: the latest release with the
// asset for this platform, the SHA-256 checksums published beside that
// asset, and its build-information file.
//
// An Updater is fixed once made and holds no mutable state: copies and
// concurrent calls from several tasks are fine. The App keeps one per update
// channel. Every request goes to an https address (loopback http only under
// the test option) without credentials of any kind.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/http/client.h"
#include "base/log/default_logger.h"
#include "base/log/logger.h"
#include "base/releasefeed/release.h"
#include "updater/asset_build_info.h"
#include "updater/checksum_source.h"
#include "updater/release.h"
#include "updater/release_feed_client.h"

namespace updater {

inline const base::Error ErrReleaseNotFound{"release not found"};

// The HTTP client of the feed and of the files beside an asset: bounded
// connection set-up and a guard against transfers that stall, but no bound
// on a whole download, which may be large on a slow line.
http::Client updateHttpClient();

struct UpdaterOptions {
  std::string apiBase{kDefaultFeedApiBase};
  http::Client client = updateHttpClient();
  base::log::Logger logger = base::log::defaultLogger();
  std::string platform{base::kPlatformString};
  // See FeedSettings::allowLoopbackHttp; never set in the program.
  bool allowLoopbackHttp = false;
};

class Updater final : public ChecksumSource {
 public:
  // For the repository `owner`/`repository` (letters, digits, ".", "_" and
  // "-"), running `currentVersion`; prereleases count only when
  // `prerelease` is set. Fails on a malformed repository or feed address.
  [[nodiscard]] static base::Result<Updater> NewUpdater(std::string_view owner, std::string_view repository,
                                                        std::string currentVersion, bool prerelease,
                                                        UpdaterOptions options = {});

  // ErrReleaseNotFound when no published release has an asset for this
  // platform; the feed's errors unchanged.
  [[nodiscard]] base::Result<Release> GetLatestRelease(const base::Context& ctx) const;
  [[nodiscard]] base::Result<std::vector<releasefeed::Release>> ListReleases(const base::Context& ctx) const;

  // The files published beside an asset. The base is the asset's address
  // with its name cut off the end when it ends with exactly that name, else
  // the whole address.
  static std::string GetChecksumURL(const Release& release);        // base + "checksums.txt"
  static std::string GetLegacyChecksumURL(const Release& release);  // base + "checksum.txt"
  static std::string GetAssetChecksumURL(const Release& release);   // base + name + ".sha256"
  static std::string GetAssetBuildInfoURL(const Release& release);  // base + name + ".buildinfo.json"

  // The first of these that succeeds: the asset's ".sha256" sidecar, then
  // "checksums.txt", then "checksum.txt"; when all fail, one error naming
  // the three addresses and causes in that order.
  [[nodiscard]] base::Result<ChecksumMap> FetchChecksums(const base::Context& ctx,
                                                         const Release& release) override;
  [[nodiscard]] base::Status ValidateDigest(std::string_view sha256Hex, std::string_view fileName,
                                            const ChecksumMap& checksums) override;
  // ValidateDigest of the SHA-256 of `data`.
  [[nodiscard]] base::Status ValidateChecksum(std::string_view data, std::string_view fileName,
                                              const ChecksumMap& checksums);

  [[nodiscard]] base::Result<AssetBuildInfo> FetchAssetBuildInfo(const base::Context& ctx,
                                                                 const Release& release) const;

  const std::string& currentVersion() const { return currentVersion_; }
  // "owner/repository".
  const std::string& repository() const { return repository_; }

 private:
  Updater(std::string currentVersion, std::string repository, ReleaseFeedClient feed, UpdaterOptions options);

  [[nodiscard]] base::Result<http::Response> get(const base::Context& ctx, const std::string& url) const;
  [[nodiscard]] base::Result<ChecksumMap> fetchSidecarChecksum(const base::Context& ctx,
                                                               const Release& release) const;
  [[nodiscard]] base::Result<ChecksumMap> fetchChecksumList(const base::Context& ctx,
                                                            const std::string& url) const;

  std::string currentVersion_;
  std::string repository_;
  ReleaseFeedClient feed_;
  // Sending needs a non-const handle; a client may be used from any thread.
  mutable http::Client client_;
  base::log::Logger log_;
  bool allowLoopbackHttp_;
};

// The first run of exactly 64 hex digits (either case) that stands as a word
// of its own, lower-cased; none when there is no such run.
std::optional<std::string> findSha256Digest(std::string_view text);

// Removes the release-feed credentials "GITHUB_TOKEN" and "GH_TOKEN" from the
// environment, so neither the feed nor any child process started later sees
// them. Changing the environment races every thread that reads it: the
// program's entry calls this first, before it starts a thread.
void dropFeedCredentialsFromEnvironment();

}  // namespace updater
