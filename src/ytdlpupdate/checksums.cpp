#include "ytdlpupdate/checksums.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "ytdlpupdate/download_address.h"

namespace ytdlpupdate {

namespace {

constexpr size_t kMaxLineBytes = size_t{1} << 20;

std::optional<Asset> assetNamed(const Release& release, std::string_view name) {
  std::string wanted = base::toLowerAscii(name);
  for (const Asset& asset : release.Assets) {
    if (base::toLowerAscii(asset.Name) == wanted) return asset;
  }
  return std::nullopt;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isSpace(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !isSpace(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

base::Result<Asset> findChecksumAsset(const Release& release) {
  for (std::string_view name : {"SHA2-256SUMS", "SHA256SUMS"}) {
    if (std::optional<Asset> asset = assetNamed(release, name)) return *asset;
  }
  return base::fail("checksum asset not found");
}

base::Result<Checksums> parseChecksums(std::string_view list) {
  Checksums checksums;
  while (!list.empty()) {
    size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list.remove_prefix(end == list.npos ? list.size() : end + 1);
    if (line.size() > kMaxLineBytes) return base::fail("checksum list line longer than 1 MiB");

    line = base::trimSpace(line);
    if (line.empty() || line.starts_with('#')) continue;
    std::vector<std::string_view> parts = fields(line);
    if (parts.size() < 2) continue;
    std::string_view name = parts.back();
    if (name.starts_with('*')) name.remove_prefix(1);
    checksums.insert_or_assign(std::string(name), base::toLowerAscii(parts.front()));
  }
  return checksums;
}

base::Result<Checksums> fetchChecksums(http::Doer& client, const base::Context& ctx, std::string_view url,
                                       bool allowLoopbackHttp) {
  if (auto accepted = checkDownloadAddress(url, allowLoopbackHttp); !accepted) {
    return std::unexpected(accepted.error());
  }
  base::Result<http::Response> response = client.send(ctx, http::Request{.url = std::string(url)});
  if (!response) return std::unexpected(response.error());
  if (response->status != 200) {
    return base::fail(fmt::format("checksum download failed with status {}", response->status));
  }
  // A redirect must not have taken the list off https.
  if (auto accepted = checkDownloadAddress(response->url, allowLoopbackHttp); !accepted) {
    return std::unexpected(accepted.error());
  }
  return parseChecksums(response->body);
}

}  // namespace ytdlpupdate
