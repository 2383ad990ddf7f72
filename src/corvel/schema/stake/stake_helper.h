// Decoding of claim values, whatever form they were written in.
//
// A value is the current claim message, unsigned (a 0 byte in front) or
// signed by a channel (a 1 byte, the channel's 20-byte claim id and a
// 64-byte signature in front); a legacy Protocol Buffers claim; or a legacy
// JSON claim of version 1, 2 or 3. Legacy values are migrated into a current
// claim. A channel's public key must be a readable secp256k1 key; signatures
// are taken apart but not verified.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "corvel/schema/keys/public_key.h"
#include "corvel/schema/legacy_pb/legacy_claim.pb.h"
#include "corvel/schema/pb/claim.pb.h"

namespace corvel::stake {

// The signature marker of a value.
enum class version : std::uint8_t {
  kUnsigned = 0,
  kSigned = 1,
  kUnknownMarker = 2,  // the first byte was neither 0 nor 1
};

inline constexpr size_t kSignedHeaderSize = 85;  // marker, claim id, signature
inline constexpr size_t kSigningClaimIDSize = 20;
inline constexpr size_t kSignatureSize = 64;

struct StakeHelper {
  pb::Claim Claim;                              // the decoded or migrated claim
  std::optional<legacy_pb::Claim> LegacyClaim;  // set for legacy Protocol Buffers values
  std::string ClaimID;                          // the signing channel's claim id, if signed
  version Version = version::kUnsigned;
  std::string Signature;
  std::string Payload;  // the bytes after the marker or the signed header

  // Reads a channel claim's public key; nothing to check for other claims.
  [[nodiscard]] base::Status ValidateCertificate() const;
  [[nodiscard]] base::Result<keys::PublicKey> GetPublicKey() const;
  // True when the claim has at least one field set.
  bool IsClaim() const;
};

// Hexadecimal digits (either case) of a value. A failure of the hex decoding
// is returned at once; otherwise DecodeClaimBytes.
[[nodiscard]] base::Result<StakeHelper> DecodeClaimHex(std::string_view hex, std::string_view chainName);

// The Protocol Buffers forms first, then the three JSON versions.
[[nodiscard]] base::Result<StakeHelper> DecodeClaimBytes(std::string_view value, std::string_view chainName);

// The current and legacy Protocol Buffers forms only, then the certificate
// check.
[[nodiscard]] base::Result<StakeHelper> DecodeClaimProtoBytes(std::string_view value,
                                                              std::string_view chainName);

}  // namespace corvel::stake
