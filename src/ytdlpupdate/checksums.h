// The release's SHA-256 checksum list: one "<hex digest> <file name>" line
// per asset, the name optionally marked "*" for binary mode.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/http/doer.h"
#include "base/releasefeed/checksum_list.h"
#include "ytdlpupdate/release.h"

namespace ytdlpupdate {

// File name to lower-case hex digest.
using Checksums = releasefeed::ChecksumList;

// "SHA2-256SUMS", or when the release has none "SHA256SUMS" (names compared
// without regard to letter case); the error "checksum asset not found".
[[nodiscard]] base::Result<Asset> findChecksumAsset(const Release& release);

// Blank lines, comments ("#") and lines of one field are skipped; a later
// line for a name replaces an earlier one. The name is a line's last field.
// A line longer than 1 MiB ends the reading with an error.
[[nodiscard]] base::Result<Checksums> parseChecksums(std::string_view list);

// Downloads and parses the list at `url`.
[[nodiscard]] base::Result<Checksums> fetchChecksums(http::Doer& client, const base::Context& ctx,
                                                     std::string_view url, bool allowLoopbackHttp);

}  // namespace ytdlpupdate
