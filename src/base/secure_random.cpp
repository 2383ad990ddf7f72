/*
 * Fills a buffer from OpenSSL's generator, and on failure returns an error in place of the bytes.
 */
#include "base/secure_random.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>

namespace base {

Result<std::vector<std::uint8_t>> secureRandomBytes(size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (count == 0) return bytes;
  // RAND_bytes takes its length as an int, so a larger count would not survive the cast.
  if (count > INT_MAX) return fail(fmt::format("cannot make {} random bytes at once", count));
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    unsigned long code = ERR_get_error();
    // Empties this thread's error queue, so that leftovers are not blamed on a later OpenSSL call.
    ERR_clear_error();
    char reason[256] = "unknown error";
    if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
    return fail(fmt::format("failed to read secure random bytes: {}", reason));
  }
  return bytes;
}

}  // namespace base
