// Reading a channel's secp256k1 public key from the forms claims carry it
// in: a bare SEC 1 point, or an X.509 SubjectPublicKeyInfo in DER.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace corvel::keys {

// A point that lies on secp256k1.
class PublicKey {
 public:
  // The point in uncompressed SEC 1 form: 0x04, x and y (65 bytes).
  const std::string& uncompressed() const { return uncompressed_; }

 private:
  friend base::Result<PublicKey> parseSecp256k1Point(std::string_view);
  explicit PublicKey(std::string uncompressed) : uncompressed_(std::move(uncompressed)) {}
  std::string uncompressed_;
};

// A SEC 1 point: compressed (33 bytes, 0x02 or 0x03), uncompressed (65
// bytes, 0x04) or hybrid (65 bytes, 0x06 or 0x07, whose low bit must match
// y's parity). Coordinates must be below the field prime and the point on
// the curve.
[[nodiscard]] base::Result<PublicKey> parseSecp256k1Point(std::string_view sec1);

// 33 bytes are read as a compressed point; anything else as a DER
// SubjectPublicKeyInfo whose bit string holds the point.
[[nodiscard]] base::Result<PublicKey> GetPublicKeyFromBytes(std::string_view bytes);

}  // namespace corvel::keys
