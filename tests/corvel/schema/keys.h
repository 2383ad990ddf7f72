// Public keys in every form channel claims may carry them, for tests.
#pragma once

#include <string>

#include "base/hex.h"

namespace test_keys {

// The secp256k1 generator G (y even) and its negation -G (y odd).
inline const std::string kGx = "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
inline const std::string kGy = "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";
inline const std::string kNegGy = "b7c52588d95c3b9aa25b0403f1eef75702e84bb7597aabe663b82f6f04ef2777";
// The field prime: no coordinate may reach it.
inline const std::string kFieldPrime = "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f";

// The P-256 generator, a point of another curve.
inline const std::string kP256Gx = "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296";
inline const std::string kP256Gy = "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";

inline std::string bytes(const std::string& hex) { return base::decodeHex(hex).value(); }

inline std::string compressedG() { return bytes("02" + kGx); }

// SubjectPublicKeyInfo with these algorithm identifier contents, then the point.
inline std::string spkiWithAlgorithm(const std::string& algorithm, const std::string& pointHex) {
  std::string algorithmSeq =
      "30" + base::encodeHex(std::string(1, static_cast<char>(algorithm.size() / 2))) + algorithm;
  std::string bitString =
      "03" + base::encodeHex(std::string(1, static_cast<char>(pointHex.size() / 2 + 1))) + "00" + pointHex;
  std::string body = algorithmSeq + bitString;
  return bytes("30" + base::encodeHex(std::string(1, static_cast<char>(body.size() / 2))) + body);
}

// SubjectPublicKeyInfo: id-ecPublicKey with the named curve, then the point.
inline std::string spki(const std::string& curveOidTlvHex, const std::string& pointHex) {
  return spkiWithAlgorithm("06072a8648ce3d0201" + curveOidTlvHex, pointHex);
}

inline std::string secp256k1Spki() { return spki("06052b8104000a", "04" + kGx + kGy); }
inline std::string p256Spki() { return spki("06082a8648ce3d030107", "04" + kP256Gx + kP256Gy); }

}  // namespace test_keys
