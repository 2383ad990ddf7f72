// One entry of a stream descriptor: a blob's position, length, hash and IV.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace corvel::stream {

struct BlobInfo {
  std::int64_t Length = 0;
  std::int64_t BlobNum = 0;
  std::string BlobHash;  // empty for the stream's terminator
  std::string IV;

  // Reads {"length", "blob_num", "blob_hash", "iv"}; the bytes are hex, and
  // a missing or empty "blob_hash" gives an empty hash.
  [[nodiscard]] base::Status UnmarshalJSON(std::string_view json);
  // The same members in that order; "blob_hash" only when there is a hash.
  std::string MarshalJSON() const;
  // SHA-384 over the hash's hex (when Length is above 0), the blob number,
  // the IV's hex and the length, as the descriptor's stream hash covers it.
  [[nodiscard]] base::Result<std::string> Hash() const;
};

}  // namespace corvel::stream
