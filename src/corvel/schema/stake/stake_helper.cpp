/*
 * Decodes a claim value by trying one form after another until one fits. The current message comes
 * first, then the legacy message, then JSON versions 1, 2 and 3. A failure on the Protocol Buffers
 * side lets the JSON attempts go ahead, whereas a JSON version that reads but cannot be migrated
 * ends the search with its error. The channel key check belongs to the Protocol Buffers route, and
 * JSON results do not pass through it.
 */
#include "corvel/schema/stake/stake_helper.h"

#include <vector>

#include "base/hex.h"
#include "corvel/errors/errors.h"
#include "corvel/schema/registry.h"
#include "corvel/schema/stake/legacy_json.h"
#include "corvel/schema/stake/migration.h"

namespace corvel::stake {

namespace {

// ListFields reports only the fields that are set, so an empty list means that the message holds
// nothing. Unknown fields kept from parsing are not listed and do not count.
bool hasAnyField(const google::protobuf::Message& message) {
  std::vector<const google::protobuf::FieldDescriptor*> fields;
  message.GetReflection()->ListFields(message, &fields);
  return !fields.empty();
}

// Steps of the Protocol Buffers forms after the marker and the header.
base::Status loadFromBytes(StakeHelper& helper, std::string_view value) {
  if (value.empty()) return base::fail(errors::Err("there is nothing to decode"));

  auto marker = static_cast<unsigned char>(value[0]);
  // An unfamiliar first byte is recorded, not refused, because the value may still be a legacy
  // one. JSON text starting with "{" (byte 123), for example, gets kUnknownMarker here.
  helper.Version = marker == 0   ? version::kUnsigned
                   : marker == 1 ? version::kSigned
                                 : version::kUnknownMarker;
  if (helper.Version == version::kSigned) {
    // The signed layout is byte 0 for the marker, bytes 1 to 20 for the claim id, bytes 21 to 84
    // for the signature and the payload from byte 85. A value of exactly 85 bytes passes with an
    // empty payload; a much shorter one would make substr throw.
    if (value.size() < kSignedHeaderSize) {
      return base::fail(
          errors::Err("signature version indicated by 1st byte but not enough bytes for valid format"));
    }
    helper.ClaimID = value.substr(1, kSigningClaimIDSize);
    helper.Signature = value.substr(1 + kSigningClaimIDSize, kSignatureSize);
    helper.Payload = value.substr(kSignedHeaderSize);
  } else {
    helper.Payload = value.substr(1);
  }

  pb::Claim claim;
  if (claim.ParseFromString(helper.Payload)) {
    helper.Claim = std::move(claim);
    return base::ok();
  }
  base::Error currentError = errors::Err("cannot parse claim: invalid wire-format data");

  // A legacy value has no marker: its first byte is already a field tag.
  legacy_pb::Claim legacy;
  // The parse covers the whole value, first byte included, unlike the attempt on Payload above. If
  // it fails too, the error returned is the one from the current form.
  if (!legacy.ParseFromArray(value.data(), static_cast<int>(value.size()))) return base::fail(currentError);
  auto migrated = migrateV1PBClaim(legacy);
  if (!migrated)
    return base::fail(errors::Prefix("migration from v1 to v2 protobuf failed with: ", migrated.error()));

  helper.Claim = std::move(*migrated);
  // The legacy message carries its signature as a field instead of a header, so the signing
  // details are copied out of it here.
  if (legacy.has_publishersignature()) {
    helper.ClaimID = legacy.publishersignature().certificateid();
    helper.Signature = legacy.publishersignature().signature();
    helper.Version = version::kSigned;
  }
  // This has to follow the signature step: a legacy claim with a certificate ends as kUnsigned
  // even when it also has a publisher signature.
  if (legacy.has_certificate()) helper.Version = version::kUnsigned;
  // The move comes last because the steps above still read from the legacy message.
  helper.LegacyClaim = std::move(legacy);
  return base::ok();
}

// One JSON version: nothing when the value does not read as this version
// (`notThisVersion` then says why), else the decode's final result.
template <typename JsonClaim, typename Migrate>
std::optional<base::Result<StakeHelper>> tryJsonVersion(std::string_view value,
                                                        std::string_view migrationPrefix, Migrate migrate,
                                                        std::optional<base::Error>& notThisVersion) {
  JsonClaim json;
  if (auto read = json.Unmarshal(value); !read) {
    // Each version that does not fit overwrites the reason of the one before, so after three
    // misses the reason left is that of version 3.
    notThisVersion = read.error();
    return std::nullopt;
  }
  auto claim = migrate(json);
  // This returns a filled optional holding a failure, which the caller takes as final, so no later
  // version is tried.
  if (!claim) return base::fail(errors::Prefix(migrationPrefix, claim.error()));
  // Only Claim is filled for JSON values; Version stays kUnsigned and the signature, claim id,
  // payload and legacy claim stay empty.
  StakeHelper helper;
  helper.Claim = std::move(*claim);
  return helper;
}

}  // namespace

base::Result<keys::PublicKey> StakeHelper::GetPublicKey() const {
  // For a claim that is not a channel, channel() gives the default message with an empty key, so
  // test has_channel() first, as ValidateCertificate does.
  return keys::GetPublicKeyFromBytes(Claim.channel().public_key());
}

base::Status StakeHelper::ValidateCertificate() const {
  if (!IsClaim() || !Claim.has_channel()) return base::ok();
  auto key = GetPublicKey();
  if (!key) return base::fail(key.error());
  return base::ok();
}

bool StakeHelper::IsClaim() const { return hasAnyField(Claim); }

base::Result<StakeHelper> DecodeClaimProtoBytes(std::string_view value, std::string_view chainName) {
  (void)chainName;  // nothing in the decoding depends on the chain
  schema::registerSchemas();
  StakeHelper helper;
  if (auto loaded = loadFromBytes(helper, value); !loaded) return base::fail(loaded.error());
  if (auto valid = helper.ValidateCertificate(); !valid) return base::fail(valid.error());
  return helper;
}

base::Result<StakeHelper> DecodeClaimBytes(std::string_view value, std::string_view chainName) {
  // The error is dropped here because the value may still be JSON. This also covers a failed
  // channel key check, so the caller then sees the outcome of the JSON attempts.
  if (auto proto = DecodeClaimProtoBytes(value, chainName)) return proto;

  std::optional<base::Error> notThisVersion;
  if (auto v1 =
          tryJsonVersion<V1Claim>(value, "V1 Metadata Migration Error ", migrateV1Claim, notThisVersion)) {
    return *v1;
  }
  if (auto v2 =
          tryJsonVersion<V2Claim>(value, "V2 Metadata Migration Error ", migrateV2Claim, notThisVersion)) {
    return *v2;
  }
  if (auto v3 =
          tryJsonVersion<V3Claim>(value, "V3 Metadata Migration Error", migrateV3Claim, notThisVersion)) {
    return *v3;
  }
  // Reaching this point means that all three attempts returned nothing, and each of them set
  // notThisVersion on the way, so it holds a value.
  return base::fail(errors::Prefix("Claim value has no matching version", *notThisVersion));
}

base::Result<StakeHelper> DecodeClaimHex(std::string_view hex, std::string_view chainName) {
  auto bytes = base::decodeHex(hex);
  if (!bytes) return base::fail(errors::Wrap(bytes.error()));
  return DecodeClaimBytes(*bytes, chainName);
}

}  // namespace corvel::stake
