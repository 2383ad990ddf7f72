/*
 * Converts a descriptor entry from and to JSON and computes its hash. Bytes are kept decoded in
 * memory, so writing and hashing both encode them as hex again.
 */
#include "corvel/stream/blob_info.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "base/hex.h"
#include "corvel/errors/errors.h"
#include "corvel/stream/raw_descriptor.h"

namespace corvel::stream {

base::Status BlobInfo::UnmarshalJSON(std::string_view json) {
  auto raw = base::decodeJson<detail::RawBlobInfo>(json);
  if (!raw) return base::fail(errors::Err(raw.error()));
  return detail::decodeBlobInfo(*raw, *this);
}

std::string BlobInfo::MarshalJSON() const {
  // The ordered type keeps members in insertion order; the plain one would sort them by name and
  // put "blob_hash" first.
  nlohmann::ordered_json out;
  out["length"] = Length;
  out["blob_num"] = BlobNum;
  if (!BlobHash.empty()) out["blob_hash"] = base::encodeHex(BlobHash);
  out["iv"] = base::encodeHex(IV);
  return out.dump();
}

base::Result<std::string> BlobInfo::Hash() const {
  std::string covered;
  if (Length > 0) covered += base::encodeHex(BlobHash);
  // The parts are joined without separators, so their order is part of the hash. An entry with
  // Length 0 and BlobNum 3 is hashed as "3", the IV's hex and "0".
  covered += std::to_string(BlobNum);
  covered += base::encodeHex(IV);
  covered += std::to_string(Length);

  std::string digest(EVP_MAX_MD_SIZE, '\0');
  unsigned size = 0;
  if (EVP_Digest(covered.data(), covered.size(), reinterpret_cast<unsigned char*>(digest.data()), &size,
                 EVP_sha384(), nullptr) != 1) {
    return base::fail(errors::Err("SHA-384 digest failed"));
  }
  // The buffer has room for the largest digest OpenSSL makes, and SHA-384 fills 48 bytes of it.
  digest.resize(size);
  return digest;
}

}  // namespace corvel::stream
