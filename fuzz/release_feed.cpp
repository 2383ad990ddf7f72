// Release-feed documents: one release (yt-dlp's latest), a repository's
// list of releases (the program's own), the build-information file beside
// an asset, and what is chosen from them.
#include <cstdint>
#include <string_view>

#include "base/releasefeed/download_address.h"
#include "base/releasefeed/release.h"
#include "base/semver.h"
#include "base/strings.h"
#include "support/check.h"
#include "updater/asset_build_info.h"
#include "updater/platform_asset.h"
#include "ytdlpupdate/checksums.h"
#include "ytdlpupdate/platform_asset.h"
#include "ytdlpupdate/version.h"

namespace {

void choose(const releasefeed::Release& release) {
  (void)ytdlpupdate::findAsset(release);
  (void)ytdlpupdate::findChecksumAsset(release);
  std::string_view version = ytdlpupdate::withoutLeadingV(release.TagName);
  // Only the current version is read without regard to letter case, so an
  // "Unknown" tag is newer than itself; yt-dlp's tags are dates.
  if (base::toLowerAscii(base::trimSpace(version)) != "unknown") {
    fuzz::require(!ytdlpupdate::isNewerVersion(version, version), "no version is newer than itself");
  }
  (void)ytdlpupdate::isNewerVersion(version, "2025.06.30");
  (void)base::Semver::parseTag(release.TagName);
  for (const releasefeed::Asset& asset : release.Assets) {
    (void)updater::isPlatformAsset(asset.Name);
    (void)releasefeed::checkDownloadAddress(asset.BrowserDownloadURL, false);
    (void)releasefeed::checkDownloadAddress(asset.BrowserDownloadURL, true);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view json(reinterpret_cast<const char*>(data), size);
  if (auto release = releasefeed::decodeRelease(json)) choose(*release);
  if (auto releases = releasefeed::decodeReleaseList(json)) {
    for (const releasefeed::Release& release : *releases) choose(release);
  }
  (void)updater::decodeAssetBuildInfo(json);
  return 0;
}
