// A stream descriptor: the list of a stream's blobs with the stream's key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "corvel/stream/blob_info.h"

namespace corvel::stream {

struct SDBlob {
  std::string StreamName;           // "stream_name", hex of the name's bytes
  std::vector<BlobInfo> BlobInfos;  // "blobs", in stream order; the last is the terminator
  std::string StreamType;           // "stream_type"
  std::string Key;                  // "key", hex
  std::string SuggestedFileName;    // "suggested_file_name", hex of the name's bytes
  std::string StreamHash;           // "stream_hash", hex

  // A failure leaves the members decoded before it in place.
  [[nodiscard]] base::Status UnmarshalJSON(std::string_view json);
};

}  // namespace corvel::stream
