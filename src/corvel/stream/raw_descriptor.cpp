/*
 * Reads descriptor JSON into raw records by member name and decodes the hex as a separate step.
 * The raw records keep hex as plain text, so a bad digit comes to light only when decodeHexMember
 * runs. Lengths and blob numbers are carried over as they are.
 */
#include "corvel/stream/raw_descriptor.h"

#include "base/hex.h"
#include "corvel/errors/errors.h"

namespace corvel::stream::detail {

void from_json(const base::Json& json, RawBlobInfo& out) {
  // For anything but an object the function leaves before reading a member, so the record keeps
  // the values it had.
  if (!base::expectObject(json)) return;
  base::readMember(json, "length", out.length);
  base::readMember(json, "blob_num", out.blobNum);
  base::readMember(json, "blob_hash", out.blobHash);
  base::readMember(json, "iv", out.iv);
}

void from_json(const base::Json& json, RawSDBlob& out) {
  if (!base::expectObject(json)) return;
  base::readMember(json, "stream_name", out.streamName);
  base::readMember(json, "blobs", out.blobs);
  base::readMember(json, "stream_type", out.streamType);
  base::readMember(json, "key", out.key);
  base::readMember(json, "suggested_file_name", out.suggestedFileName);
  base::readMember(json, "stream_hash", out.streamHash);
}

base::Result<std::string> decodeHexMember(const std::string& text) {
  auto bytes = base::decodeHex(text);
  if (!bytes) return base::fail(errors::Err(bytes.error()));
  return bytes;
}

base::Status decodeBlobInfo(const RawBlobInfo& raw, BlobInfo& info) {
  auto hash = decodeHexMember(raw.blobHash);
  if (!hash) return base::fail(hash.error());
  auto iv = decodeHexMember(raw.iv);
  if (!iv) return base::fail(iv.error());
  // Assignment starts only after both hex texts have been decoded into locals. Moving one of these
  // lines up would let a bad IV leave the entry half updated.
  info.Length = raw.length;
  info.BlobNum = raw.blobNum;
  info.BlobHash = std::move(*hash);
  info.IV = std::move(*iv);
  return base::ok();
}

}  // namespace corvel::stream::detail
