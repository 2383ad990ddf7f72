// The Upload-Metadata header: comma-separated pairs of a key, one space and
// the standard Base64 form of the value.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace storage {

using TusMetadata = std::map<std::string, std::string>;

std::string encodeTusMetadata(const TusMetadata& metadata);
// Pairs that do not decode are skipped; a key without a value reads as "".
TusMetadata decodeTusMetadata(std::string_view header);

}  // namespace storage
