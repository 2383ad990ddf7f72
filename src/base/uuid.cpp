/*
 * Makes a random UUID from 16 secure random bytes, setting the version and variant bits before the
 * hex text is cut into groups; a failing random source fails the call.
 */
#include "base/uuid.h"

#include "base/hex.h"
#include "base/secure_random.h"

namespace base {

Result<std::string> newUuidV4() {
  Result<std::vector<std::uint8_t>> bytes = secureRandomBytes(16);
  if (!bytes) return fail(bytes.error());
  auto& b = *bytes;
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // variant 10xx
  std::string hex = encodeHex(b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace base
