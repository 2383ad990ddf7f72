/*
 * Reads a stream descriptor in two stages: the JSON text becomes a raw record, then the hex in
 * that record is decoded into the members. The blob list is handled as a whole, the other hex
 * members one at a time.
 */
#include "corvel/stream/sd_blob.h"

#include "corvel/errors/errors.h"
#include "corvel/stream/raw_descriptor.h"

namespace corvel::stream {

namespace {

// Decodes `hex` into `out`; `out` changes only on success.
base::Status setFromHex(const std::string& hex, std::string& out) {
  auto bytes = detail::decodeHexMember(hex);
  if (!bytes) return base::fail(bytes.error());
  out = std::move(*bytes);
  return base::ok();
}

}  // namespace

base::Status SDBlob::UnmarshalJSON(std::string_view json) {
  auto raw = base::decodeJson<detail::RawSDBlob>(json);
  if (!raw) return base::fail(errors::Err(raw.error()));

  // Entries are decoded into a local list, so one bad entry leaves BlobInfos and all other members
  // untouched.
  std::vector<BlobInfo> blobs(raw->blobs.size());
  for (size_t i = 0; i < blobs.size(); ++i) {
    if (auto decoded = detail::decodeBlobInfo(raw->blobs[i], blobs[i]); !decoded) return decoded;
  }
  BlobInfos = std::move(blobs);
  StreamType = std::move(raw->streamType);

  // The order decides what a failure leaves behind: with a bad "stream_hash", both names are
  // already replaced while StreamHash and Key keep their old values.
  if (auto s = setFromHex(raw->streamName, StreamName); !s) return s;
  if (auto s = setFromHex(raw->suggestedFileName, SuggestedFileName); !s) return s;
  if (auto s = setFromHex(raw->streamHash, StreamHash); !s) return s;
  return setFromHex(raw->key, Key);
}

}  // namespace corvel::stream
