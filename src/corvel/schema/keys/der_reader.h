// A strict reader of the few DER structures a public key arrives in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace corvel::keys {

// One DER element: its tag byte and its contents.
struct DerElement {
  std::uint8_t tag = 0;
  std::string_view contents;
};

inline constexpr std::uint8_t kDerBitString = 0x03;
inline constexpr std::uint8_t kDerObjectIdentifier = 0x06;
inline constexpr std::uint8_t kDerSequence = 0x30;

// Reads elements one after another from a byte range.
class DerReader {
 public:
  explicit DerReader(std::string_view bytes) : rest_(bytes) {}

  bool empty() const { return rest_.empty(); }

  // The next element, which must carry `tag`.
  [[nodiscard]] base::Result<DerElement> read(std::uint8_t tag);
  // The next element, whatever its tag (single-byte tags only).
  [[nodiscard]] base::Result<DerElement> readAny();

 private:
  std::string_view rest_;
};

// The subject public key of an X.509 SubjectPublicKeyInfo: the bytes of its
// bit string. The algorithm identifier must be well formed but is not
// interpreted; bytes after the structure are ignored.
[[nodiscard]] base::Result<std::string> subjectPublicKeyBytes(std::string_view der);

}  // namespace corvel::keys
