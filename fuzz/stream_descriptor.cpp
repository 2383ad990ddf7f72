// Stream descriptors fetched for a claim's stream: the blob list with its
// hex members, and one blob entry alone.
#include <cstdint>
#include <string_view>

#include "corvel/stream/blob_info.h"
#include "corvel/stream/sd_blob.h"
#include "support/check.h"

namespace stream = corvel::stream;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view json(reinterpret_cast<const char*>(data), size);
  stream::SDBlob descriptor;
  if (descriptor.UnmarshalJSON(json)) {
    for (const stream::BlobInfo& blob : descriptor.BlobInfos) (void)blob.Hash();
  }
  stream::BlobInfo blob;
  if (blob.UnmarshalJSON(json)) {
    stream::BlobInfo again;
    fuzz::require(static_cast<bool>(again.UnmarshalJSON(blob.MarshalJSON())), "a blob entry reads back");
    fuzz::require(again.Length == blob.Length && again.BlobNum == blob.BlobNum &&
                      again.BlobHash == blob.BlobHash && again.IV == blob.IV,
                  "a blob entry reads back the same");
    (void)blob.Hash();
  }
  return 0;
}
