// Reading the JSON members of stream descriptors. Internal to the package.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"
#include "corvel/stream/blob_info.h"

namespace corvel::stream::detail {

[[nodiscard]] base::Result<nlohmann::json> parseObject(std::string_view json);
// The member as text; missing or null gives empty text.
[[nodiscard]] base::Result<std::string> textMember(const nlohmann::json& object, const char* key);
// The member as an integer; missing or null gives 0.
[[nodiscard]] base::Result<std::int64_t> integerMember(const nlohmann::json& object, const char* key);
// The member's hex text decoded.
[[nodiscard]] base::Result<std::string> hexMember(const nlohmann::json& object, const char* key);

// A "blobs" entry read into `info`; `info` changes only on success.
[[nodiscard]] base::Status readBlobInfo(const nlohmann::json& entry, BlobInfo& info);

}  // namespace corvel::stream::detail
