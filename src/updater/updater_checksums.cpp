// The checksums of a release asset, from the files published beside it, and
// the check of downloaded bytes against them.
#include <fmt/format.h>

#include "base/hash.h"
#include "base/http/errors.h"
#include "base/strings.h"
#include "updater/updater.h"

namespace updater {

namespace {

// The underscore counts as part of a word, so a digest joined to a name by "_" does not stand
// alone and is not accepted.
bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isHexDigit(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9'); }

}  // namespace

// Walks the text once, cutting it into maximal runs of word characters and testing each run as a
// whole. In "<64 digits>  app.zip" the first run is the digest and is returned; the words "app"
// and "zip" are never reached.
std::optional<std::string> findSha256Digest(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (!isWordChar(text[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < text.size() && isWordChar(text[i])) ++i;
    std::string_view word = text.substr(start, i - start);
    // The length is that of the full run, so a longer hash is not cut down to its first 64 digits:
    // a run of 128 hex digits is skipped, as is one of 65.
    if (word.size() == 64 && std::all_of(word.begin(), word.end(), isHexDigit)) {
      return base::toLowerAscii(word);
    }
  }
  return std::nullopt;
}

// Yields a map with exactly one entry on success. Each failure, from transport to a missing
// digest, is an error that makes FetchChecksums go on to the next source.
base::Result<ChecksumMap> Updater::fetchSidecarChecksum(const base::Context& ctx,
                                                        const Release& release) const {
  base::Result<http::Response> response = get(ctx, GetAssetChecksumURL(release));
  if (!response) return base::fail(base::wrap(response.error(), "failed to fetch sidecar checksum"));
  if (response->status != 200) {
    return base::fail(http::statusError(
        response->status, fmt::format("failed to fetch sidecar checksum, status: {}", response->status)));
  }
  // Trimming first lets a body of nothing but white space be reported as empty rather than as
  // lacking a digest.
  std::string_view text = base::trimSpace(response->body);
  if (text.empty()) return base::fail("sidecar checksum file is empty");
  // A file name written in the sidecar is not trusted: the entry is always
  // the asset's own.
  std::optional<std::string> digest = findSha256Digest(text);
  if (!digest) return base::fail("sidecar checksum did not contain a valid SHA256 hash");
  // Keyed by the asset's name so that ValidateDigest, which looks up by exact name, finds it when
  // given that same name.
  return ChecksumMap{{release.AssetName, std::move(*digest)}};
}

// Serves both "checksums.txt" and "checksum.txt"; the messages do not say which, as FetchChecksums
// adds the address.
base::Result<ChecksumMap> Updater::fetchChecksumList(const base::Context& ctx, const std::string& url) const {
  base::Result<http::Response> response = get(ctx, url);
  if (!response) return base::fail(base::wrap(response.error(), "failed to fetch checksums"));
  if (response->status != 200) {
    return base::fail(http::statusError(
        response->status, fmt::format("failed to fetch checksums, status: {}", response->status)));
  }
  base::Result<ChecksumMap> list = releasefeed::parseChecksumList(response->body);
  if (!list) return base::fail(base::wrap(list.error(), "failed to parse checksums"));
  // A list that parses but holds no entries is an error too; as a success it would stop
  // FetchChecksums from trying the next address.
  if (list->empty()) return base::fail("checksums file is empty");
  return list;
}

// Success means that a source was read, not that it lists the asset: a "checksums.txt" with
// entries for other files alone ends the search, and ValidateDigest then reports the missing name.
// The addresses and failed results stay in scope to the end because the final error is built from
// them.
base::Result<ChecksumMap> Updater::FetchChecksums(const base::Context& ctx, const Release& release) {
  std::string sidecarURL = GetAssetChecksumURL(release);
  log_.info("fetching asset checksum sidecar", {{"url", sidecarURL}});
  base::Result<ChecksumMap> sidecar = fetchSidecarChecksum(ctx, release);
  if (sidecar) {
    log_.info("fetched asset checksum sidecar", {{"asset", release.AssetName}});
    return sidecar;
  }

  std::string listURL = GetChecksumURL(release);
  log_.info("asset sidecar unavailable, trying checksums.txt",
            {{"url", listURL}, {"sidecar_err", sidecar.error()}});
  base::Result<ChecksumMap> list = fetchChecksumList(ctx, listURL);
  if (list) {
    log_.info("fetched checksums", {{"count", list->size()}});
    return list;
  }

  std::string legacyURL = GetLegacyChecksumURL(release);
  log_.info("checksums.txt unavailable, trying legacy checksum.txt",
            {{"url", legacyURL}, {"checksums_err", list.error()}});
  base::Result<ChecksumMap> legacy = fetchChecksumList(ctx, legacyURL);
  if (legacy) {
    log_.info("fetched legacy checksums", {{"count", legacy->size()}});
    return legacy;
  }

  // The text quotes each address through the debug format, and the three causes are also attached
  // as errors of their own, so their details are not reduced to text.
  return base::fail(base::Error(
      fmt::format("failed to fetch checksums (sidecar {:?} failed: {}) (checksums {:?} failed: {}) "
                  "(legacy {:?} failed: {})",
                  sidecarURL, sidecar.error().text(), listURL, list.error().text(), legacyURL,
                  legacy.error().text()),
      {sidecar.error(), list.error(), legacy.error()}));
}

// The digests are compared as text, letter case included, so both sides must be lower-case hex.
// findSha256Digest lowers the sidecar's digest for that reason; a caller passing "AB..." against a
// listed "ab..." gets a mismatch.
base::Status Updater::ValidateDigest(std::string_view sha256Hex, std::string_view fileName,
                                     const ChecksumMap& checksums) {
  auto expected = checksums.find(fileName);
  if (expected == checksums.end()) return base::fail(fmt::format("no checksum found for file: {}", fileName));
  if (expected->second != sha256Hex) {
    return base::fail(
        fmt::format("checksum mismatch for {}: expected {}, got {}", fileName, expected->second, sha256Hex));
  }
  log_.info("checksum validation passed", {{"file", fileName}});
  return base::ok();
}

// Hashes the whole of data in memory, then leaves lookup and comparison to ValidateDigest. A
// hashing failure is returned before the checksums are looked at.
base::Status Updater::ValidateChecksum(std::string_view data, std::string_view fileName,
                                       const ChecksumMap& checksums) {
  base::Result<base::Digest> digest = base::hashBytes(base::HashAlgorithm::kSha256, data);
  if (!digest) return base::fail(digest.error());
  return ValidateDigest(digest->hex(), fileName, checksums);
}

}  // namespace updater
