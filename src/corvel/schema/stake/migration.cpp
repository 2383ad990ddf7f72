/*
 * Builds current claims from legacy ones, which arrive either as the old Protocol Buffers message
 * or as one of three JSON versions. The JSON versions share one base mapping, to which versions 2
 * and 3 add the mature tag and the license URL. The Protocol Buffers path first splits on the
 * claim type and then maps its own fields. Fees on both paths go through the same conversion to
 * integer base units. Each call fills a new claim and shares no state with other calls.
 */
#include "corvel/schema/stake/migration.h"

#include <limits>

#include "base/hex.h"
#include "corvel/errors/errors.h"
#include "corvel/schema/enum_text.h"
#include "corvel/schema/stake/base58.h"

namespace corvel::stake {

namespace {

constexpr std::string_view kMatureTag = "mature";

void setLanguage(pb::Claim& claim, pb::Language_LanguageCode code) {
  claim.add_languages()->set_language(code);
}

pb::Claim migrateV1PBStream(const legacy_pb::Claim& legacy) {
  const legacy_pb::Stream& stream = legacy.stream();
  const legacy_pb::Metadata& metadata = stream.metadata();

  pb::Claim claim;
  claim.set_title(metadata.title());
  claim.set_description(metadata.description());
  claim.mutable_thumbnail()->set_url(metadata.thumbnail());
  if (metadata.nsfw()) claim.add_tags(std::string(kMatureTag));
  setLanguage(claim, schema::enumByNameOf<pb::Language_LanguageCode>(metadata.language()));

  pb::Stream& current = *claim.mutable_stream();
  current.set_author(metadata.author());
  current.set_license(metadata.license());
  current.set_license_url(metadata.licenseurl());
  pb::Source& source = *current.mutable_source();
  source.set_media_type(stream.source().contenttype());
  source.set_sd_hash(stream.source().source());
  // Calling mutable_fee() makes the fee present even if nothing is set in it, so without this test
  // a free stream would come out with an empty fee.
  if (metadata.has_fee()) {
    const legacy_pb::Fee& fee = metadata.fee();
    pb::Fee& migrated = *current.mutable_fee();
    migrated.set_currency(schema::enumByNameOf<pb::Fee_Currency>(fee.currency()));
    migrated.set_address(fee.address());
    migrated.set_amount(feeAmountInBaseUnits(fee.amount()));
  }
  return claim;
}

// Takes the first currency present in the order BTC, KVX, USD, so a fee that holds several keeps
// just one. With none of them present the stream still gets a fee, in KVX with no amount or
// address set.
void setFee(pb::Stream& stream, const Fee& fee) {
  pb::Fee& migrated = *stream.mutable_fee();
  const FeeInfo* info = nullptr;
  if (fee.BTC) {
    migrated.set_currency(pb::Fee_Currency_BTC);
    info = &*fee.BTC;
  } else if (fee.KVX) {
    migrated.set_currency(pb::Fee_Currency_KVX);
    info = &*fee.KVX;
  } else if (fee.USD) {
    migrated.set_currency(pb::Fee_Currency_USD);
    info = &*fee.USD;
  } else {
    migrated.set_currency(pb::Fee_Currency_KVX);
    return;
  }
  migrated.set_amount(feeAmountInBaseUnits(info->Amount));
  // The JSON forms hold the address as Base58 text, so it is decoded here, while the Protocol
  // Buffers path copies its address over unchanged.
  migrated.set_address(decodeBase58(info->Address));
}

// What every JSON version carries; the callers add what only later ones do.
base::Result<pb::Claim> setMetaData(const JsonClaimCommon& json) {
  // Decoding the hash is the one step here that can fail, so it runs before any of the claim is
  // built.
  auto sdHash = base::decodeHex(json.Sources.CorvelSDHash);
  if (!sdHash) return base::fail(errors::Wrap(sdHash.error()));

  pb::Claim claim;
  claim.set_title(json.Title);
  claim.set_description(json.Description);
  if (json.Thumbnail) claim.mutable_thumbnail()->set_url(*json.Thumbnail);
  // A language name that matches no enum value does not fail the claim: the entry is still added,
  // with the enum's value numbered 0.
  setLanguage(
      claim,
      schema::enumByName<pb::Language_LanguageCode>(json.Language).value_or(pb::Language_LanguageCode{}));

  pb::Stream& stream = *claim.mutable_stream();
  stream.set_author(json.Author);
  stream.set_license(json.License);
  if (json.Fee) setFee(stream, *json.Fee);
  pb::Source& source = *stream.mutable_source();
  source.set_media_type(json.ContentType);
  source.set_sd_hash(*sdHash);
  return claim;
}

template <typename LaterClaim>
base::Result<pb::Claim> migrateLaterVersion(const LaterClaim& json) {
  auto claim = setMetaData(json);
  if (!claim) return claim;
  if (json.NSFW) claim->add_tags(std::string(kMatureTag));
  // mutable_stream() returns the stream that setMetaData already filled, so this adds to it and
  // replaces nothing else.
  if (json.LicenseURL) claim->mutable_stream()->set_license_url(*json.LicenseURL);
  return claim;
}

}  // namespace

std::uint64_t feeAmountInBaseUnits(float amount) {
  const float product = amount * 100000000.0f;  // rounded to 32 bits, as the amounts were written
  // Written as a negated comparison because any comparison with a NaN is false; testing for
  // product < 0 would let a NaN through to the cast.
  if (!(product >= 0.0f)) return 0;
  // The bound is 2 to the power 64, which a float holds exactly. Casting a value that large to the
  // integer type is undefined, so it must be caught before the cast.
  if (product >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  // An amount of 0.1 gives 10,000,000 here, since the 32-bit product has no room for the tiny
  // excess in the float 0.1. An amount of 0.000000015 gives about 1.5 and is cut to 1.
  return static_cast<std::uint64_t>(product);
}

base::Result<pb::Claim> migrateV1PBClaim(const legacy_pb::Claim& legacy) {
  switch (legacy.claimtype()) {
    case legacy_pb::Claim_ClaimType_streamType:
      return migrateV1PBStream(legacy);
    case legacy_pb::Claim_ClaimType_certificateType: {
      pb::Claim claim;
      // A certificate becomes a channel claim holding just the key bytes. They are not examined
      // here; ValidateCertificate reads them after the migration.
      claim.mutable_channel()->set_public_key(legacy.certificate().publickey());
      return claim;
    }
    default:
      return base::fail(errors::Err("Could not migrate v1 protobuf claim due to unknown type '{}'.",
                                    schema::enumText(legacy.claimtype())));
  }
}

base::Result<pb::Claim> migrateV1Claim(const V1Claim& claim) { return setMetaData(claim); }

base::Result<pb::Claim> migrateV2Claim(const V2Claim& claim) { return migrateLaterVersion(claim); }

base::Result<pb::Claim> migrateV3Claim(const V3Claim& claim) { return migrateLaterVersion(claim); }

}  // namespace corvel::stake
