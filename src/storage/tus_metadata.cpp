/*
 * Translates between a metadata map and one header line. Encoding walks the map, so pairs come out
 * in key order; decoding splits on commas and also accepts spaces around a pair.
 */
#include "storage/tus_metadata.h"

#include "base/base64.h"
#include "base/strings.h"

namespace storage {

std::string encodeTusMetadata(const TusMetadata& metadata) {
  std::string out;
  for (const auto& [key, value] : metadata) {
    if (!out.empty()) out.push_back(',');
    out.append(key).append(" ").append(base::encodeBase64(value));
  }
  return out;
}

TusMetadata decodeTusMetadata(std::string_view header) {
  TusMetadata out;
  for (const std::string& pair : base::split(header, ",")) {
    std::string_view p = base::trimSpace(pair);
    if (p.empty()) continue;
    size_t space = p.find(' ');
    // Without a space, npos makes substr take the whole pair as the key.
    std::string key(p.substr(0, space));
    if (space == std::string_view::npos) {
      out[key] = "";
      continue;
    }
    auto value = base::decodeBase64(base::trimSpace(p.substr(space + 1)));
    if (value) out[key] = *value;
  }
  return out;
}

}  // namespace storage
