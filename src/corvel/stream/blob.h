// One encrypted blob of a stream: up to 2 MiB of AES-CBC ciphertext of
// PKCS#7-padded plaintext. The key and the blob's IV come from the stream's
// descriptor.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace corvel::stream {

inline constexpr size_t kMaxBlobSize = 2097152;
// Padding always adds at least one byte, so one byte less fits as plaintext.
inline constexpr size_t kMaxBlobPlaintextSize = kMaxBlobSize - 1;

inline const base::Error ErrBlobTooBig{"blob must be at most 2097152 bytes"};
inline const base::Error ErrBlobEmpty{"blob is empty"};

class Blob {
 public:
  explicit Blob(std::string bytes) : bytes_(std::move(bytes)) {}

  const std::string& bytes() const { return bytes_; }

  // The blob decrypted with `key` (16, 24 or 32 bytes) and `iv` (16 bytes),
  // its padding removed.
  [[nodiscard]] base::Result<std::string> Plaintext(std::string_view key, std::string_view iv) const;

 private:
  std::string bytes_;
};

// `data` without its PKCS#7 padding for 16-byte blocks. A last byte of 0
// removes nothing.
[[nodiscard]] base::Result<std::string> pkcs7Unpad(std::string data);

}  // namespace corvel::stream
