// Bytes from the cryptographically secure generator of OpenSSL, for
// session ids, identifiers and anything an outsider must not guess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/error.h"

namespace base {

[[nodiscard]] Result<std::vector<std::uint8_t>> secureRandomBytes(size_t count);

}  // namespace base
