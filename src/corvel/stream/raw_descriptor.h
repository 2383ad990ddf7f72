// Stream descriptors as they are on the wire, before the hex members are
// decoded. Internal to the package.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json_members.h"
#include "corvel/stream/blob_info.h"

namespace corvel::stream::detail {

struct RawBlobInfo {
  std::int64_t length = 0;
  std::int64_t blobNum = 0;
  std::string blobHash;
  std::string iv;
};

struct RawSDBlob {
  std::string streamName;
  std::vector<RawBlobInfo> blobs;
  std::string streamType;
  std::string key;
  std::string suggestedFileName;
  std::string streamHash;
};

void from_json(const base::Json& json, RawBlobInfo& out);
void from_json(const base::Json& json, RawSDBlob& out);

// The entry with its hex members decoded; `info` changes only on success.
[[nodiscard]] base::Status decodeBlobInfo(const RawBlobInfo& raw, BlobInfo& info);
// Hex text decoded, a failure in the ledger library's error form.
[[nodiscard]] base::Result<std::string> decodeHexMember(const std::string& text);

}  // namespace corvel::stream::detail
