// Base64 (RFC 4648) in the standard and the URL-safe alphabet, padded with
// "=" or raw. Decoding is strict: a character outside the alphabet, a
// missing or stray "=", or a length no encoder makes fails.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

enum class Base64 {
  kStd,     // A-Z a-z 0-9 + /, padded
  kUrl,     // A-Z a-z 0-9 - _, padded
  kRawStd,  // standard alphabet, no padding
  kRawUrl,  // URL-safe alphabet, no padding
};

std::string encodeBase64(std::string_view bytes, Base64 encoding = Base64::kStd);
std::string encodeBase64(std::span<const std::uint8_t> bytes, Base64 encoding = Base64::kStd);

// The decoded bytes.
[[nodiscard]] Result<std::string> decodeBase64(std::string_view text, Base64 encoding = Base64::kStd);

}  // namespace base
