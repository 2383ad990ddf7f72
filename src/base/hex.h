// Hexadecimal text of bytes: lower-case when encoding, either case when
// decoding.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

std::string encodeHex(std::string_view bytes);
std::string encodeHex(std::span<const std::uint8_t> bytes);

// The decoded bytes; an odd length or a character that is no hex digit fails.
[[nodiscard]] Result<std::string> decodeHex(std::string_view text);

}  // namespace base
