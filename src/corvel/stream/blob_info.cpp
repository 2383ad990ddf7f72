#include "corvel/stream/blob_info.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "base/hex.h"
#include "corvel/errors/errors.h"
#include "corvel/stream/descriptor_json.h"

namespace corvel::stream {

namespace detail {

base::Result<nlohmann::json> parseObject(std::string_view json) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(json);
  } catch (const std::exception& e) {
    return base::fail(errors::Err("invalid stream descriptor JSON: {}", e.what()));
  }
  if (!value.is_object()) return base::fail(errors::Err("stream descriptor JSON is not an object"));
  return value;
}

base::Result<std::string> textMember(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string()) return base::fail(errors::Err("stream descriptor member \"{}\" is not text", key));
  return it->get<std::string>();
}

base::Result<std::int64_t> integerMember(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return 0;
  if (it->is_number_integer() && (!it->is_number_unsigned() || it->get<std::uint64_t>() <= INT64_MAX)) {
    return it->get<std::int64_t>();
  }
  return base::fail(errors::Err("stream descriptor member \"{}\" is not an integer", key));
}

base::Result<std::string> hexMember(const nlohmann::json& object, const char* key) {
  auto text = textMember(object, key);
  if (!text) return text;
  auto bytes = base::decodeHex(*text);
  if (!bytes) return base::fail(errors::Err(bytes.error()));
  return bytes;
}

base::Status readBlobInfo(const nlohmann::json& entry, BlobInfo& info) {
  if (!entry.is_object()) return base::fail(errors::Err("stream descriptor blob entry is not an object"));
  auto length = integerMember(entry, "length");
  if (!length) return base::fail(length.error());
  auto blobNum = integerMember(entry, "blob_num");
  if (!blobNum) return base::fail(blobNum.error());
  auto hash = hexMember(entry, "blob_hash");
  if (!hash) return base::fail(hash.error());
  auto iv = hexMember(entry, "iv");
  if (!iv) return base::fail(iv.error());
  info.Length = *length;
  info.BlobNum = *blobNum;
  info.BlobHash = std::move(*hash);
  info.IV = std::move(*iv);
  return base::ok();
}

}  // namespace detail

base::Status BlobInfo::UnmarshalJSON(std::string_view json) {
  auto object = detail::parseObject(json);
  if (!object) return base::fail(object.error());
  return detail::readBlobInfo(*object, *this);
}

std::string BlobInfo::MarshalJSON() const {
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
  covered += std::to_string(BlobNum);
  covered += base::encodeHex(IV);
  covered += std::to_string(Length);

  std::string digest(EVP_MAX_MD_SIZE, '\0');
  unsigned size = 0;
  if (EVP_Digest(covered.data(), covered.size(), reinterpret_cast<unsigned char*>(digest.data()), &size,
                 EVP_sha384(), nullptr) != 1) {
    return base::fail(errors::Err("SHA-384 digest failed"));
  }
  digest.resize(size);
  return digest;
}

}  // namespace corvel::stream
