/*
 * Gets a release's checksum list in two steps: findChecksumAsset picks the asset, and
 * fetchChecksums downloads an address and passes the body to parseChecksums. The caller joins the
 * two by handing over the address.
 */
#include "ytdlpupdate/checksums.h"

#include <fmt/format.h>

#include "base/releasefeed/download_address.h"
#include "base/strings.h"

namespace ytdlpupdate {

namespace {

std::optional<Asset> assetNamed(const Release& release, std::string_view name) {
  std::string wanted = base::toLowerAscii(name);
  for (const Asset& asset : release.Assets) {
    if (base::toLowerAscii(asset.Name) == wanted) return asset;
  }
  return std::nullopt;
}

}  // namespace

base::Result<Asset> findChecksumAsset(const Release& release) {
  // The names form the outer loop, so "SHA2-256SUMS" wins even when the release lists "SHA256SUMS"
  // before it.
  for (std::string_view name : {"SHA2-256SUMS", "SHA256SUMS"}) {
    if (std::optional<Asset> asset = assetNamed(release, name)) return *asset;
  }
  return base::fail("checksum asset not found");
}

base::Result<Checksums> parseChecksums(std::string_view list) {
  return releasefeed::parseChecksumList(
      list, {.nameField = releasefeed::ChecksumListFormat::NameField::last, .maxLineBytes = size_t{1} << 20});
}

base::Result<Checksums> fetchChecksums(http::Doer& client, const base::Context& ctx, std::string_view url,
                                       bool allowLoopbackHttp) {
  base::Result<http::Response> response = releasefeed::sendToAcceptedAddress(
      client, ctx, http::Request{.url = std::string(url)}, allowLoopbackHttp);
  if (!response) return std::unexpected(response.error());
  // Checked before parsing, because the text of an error page could otherwise pass for a list with
  // few or no entries.
  if (response->status != 200) {
    return base::fail(fmt::format("checksum download failed with status {}", response->status));
  }
  return parseChecksums(response->body);
}

}  // namespace ytdlpupdate
