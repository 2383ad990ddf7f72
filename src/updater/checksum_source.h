// Where the SHA-256 checksums of a release's asset come from, and the check
// of downloaded bytes against them: what the asset download needs of the
// release feed.
#pragma once

#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/releasefeed/checksum_list.h"
#include "updater/release.h"

namespace updater {

// File name to SHA-256 digest, lower-case hex.
using ChecksumMap = releasefeed::ChecksumList;

class ChecksumSource {
 public:
  virtual ~ChecksumSource() = default;

  // The checksums published for the release's asset.
  [[nodiscard]] virtual base::Result<ChecksumMap> FetchChecksums(const base::Context& ctx,
                                                                 const Release& release) = 0;

  // Succeeds when `sha256Hex` (64 lower-case hex digits, the digest of the
  // downloaded bytes) is the one listed for `fileName`, looked up by exact
  // name: "no checksum found for file: <name>", or "checksum mismatch for
  // <name>: expected <listed>, got <sha256Hex>".
  [[nodiscard]] virtual base::Status ValidateDigest(std::string_view sha256Hex, std::string_view fileName,
                                                    const ChecksumMap& checksums) = 0;
};

}  // namespace updater
