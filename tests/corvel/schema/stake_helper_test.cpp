/*
 * Builds claim values byte by byte and runs them through DecodeClaimHex, DecodeClaimBytes and
 * DecodeClaimProtoBytes, checking the marker, the claim, the signing members and the error texts.
 * The values are current protobuf behind a marker byte, legacy protobuf without one, and JSON of
 * three versions. The hex form reports bad hex at once; the bytes form also accepts JSON, and when
 * nothing matches its error replaces the one the protobuf form would give. Older forms must come
 * out migrated to the current claim.
 */
#include "corvel/schema/stake/stake_helper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/hex.h"
#include "corvel/schema/keys.h"
#include "corvel/schema/wire.h"

namespace corvel::stake {
namespace {

using namespace std::string_literals;

constexpr std::string_view kChain = "corvelcrd_main";
constexpr std::string_view kNoMatchingVersion = "Claim value has no matching version: ";

std::string hex(std::string_view bytes) { return base::encodeHex(bytes); }

// A stream claim: a video of 61 s released at 1,700,000,000, with a title.
std::string streamClaimBytes() {
  // Field 3 as a varint is the tag 3 << 3 = 0x18, then 0x3d for 61. These two bytes are nested as
  // field 11 of the stream, which is field 1 of the claim, so a wrong field number at one of the
  // levels loses the duration.
  std::string video = wire::varintField(3, 61);
  std::string stream = wire::varintField(5, 1700000000) + wire::bytesField(11, video);
  return wire::bytesField(1, stream) + wire::bytesField(8, "Some video");
}

// With an empty key the field is still written, with length zero, so the claim is a channel whose
// key cannot be read.
std::string channelClaimBytes(std::string_view publicKey) {
  return wire::bytesField(2, wire::bytesField(1, publicKey)) + wire::bytesField(8, "Channel");
}

// The header takes 1 + 20 + 64 = 85 bytes: marker, claim ID and signature. The claim's own bytes
// follow directly.
std::string signedHeader() { return "\x01" + std::string(20, 'c') + std::string(64, 's'); }

// Legacy stream value: version, claimType, stream{version, metadata, source}.
std::string legacyStreamBytes(std::string_view extra = {}) {
  // Field 2 is the language, where 1 reads as en, and field 7 is the flag that migration turns
  // into the "mature" tag.
  std::string metadata = wire::varintField(1, 1) + wire::varintField(2, 1) +
                         wire::bytesField(3, "Old title") + wire::bytesField(4, "Old description") +
                         wire::bytesField(5, "Old author") + wire::bytesField(6, "CC") +
                         wire::varintField(7, 1);
  std::string source = wire::varintField(1, 1) + wire::varintField(2, 1) + wire::bytesField(3, "\xaa\xbb") +
                       wire::bytesField(4, "video/mp4");
  std::string stream = wire::varintField(1, 1) + wire::bytesField(2, metadata) + wire::bytesField(3, source);
  // The value starts with 08, the tag of field 1, where the current form has its marker byte.
  // Protobuf fields can simply be joined, so extra adds further top-level fields such as a
  // signature.
  return wire::varintField(1, 1) + wire::varintField(2, 1) + wire::bytesField(3, stream) + std::string(extra);
}

std::string legacySignature(std::string_view certificateId) {
  // Field 3 holds the signature and field 4 the ID that ends up in ClaimID. The whole message is
  // field 5 of the legacy claim, ready to be passed as extra.
  return wire::bytesField(5, wire::varintField(1, 1) + wire::varintField(2, 3) + wire::bytesField(3, "sig") +
                                 wire::bytesField(4, certificateId));
}

TEST(DecodeClaimTest, hexTable) {
  struct Case {
    std::string name;
    std::string hex;
    std::string errorPrefix = {};  // empty: the decode succeeds
    version marker = version::kUnsigned;
    std::string title = {};
  };
  // In 0042024869 the 00 is the marker, 42 the tag of field 8 (8 << 3 | 2), 02 the length and 4869
  // the text "Hi". The signed header alone needs 168 digits after 01, that is 84 bytes; with 166
  // it is one byte short and the decode fails. The unsigned values use the s suffix because a
  // plain "\x00" literal would lose its zero byte.
  std::vector<Case> cases = {
      {"empty text", "", std::string(kNoMatchingVersion) + "json: "},
      {"single byte 0", "00", "", version::kUnsigned},
      {"single byte 2", "02", "", version::kUnknownMarker},
      {"upper-case digits", "0042024869", "", version::kUnsigned, "Hi"},
      {"signed header alone", "01" + std::string(168, 'e'), "", version::kSigned},
      {"signed header one byte short", "01" + std::string(166, 'e'), std::string(kNoMatchingVersion)},
      {"unsigned stream", hex("\x00"s + streamClaimBytes()), "", version::kUnsigned, "Some video"},
      {"signed stream", hex(signedHeader() + streamClaimBytes()), "", version::kSigned, "Some video"},
      {"legacy stream", hex(legacyStreamBytes()), "", version::kUnknownMarker, "Old title"},
      {"legacy signed stream", hex(legacyStreamBytes(legacySignature(std::string(20, 'x')))), "",
       version::kSigned, "Old title"},
      {"json version 1 without ver", hex(R"({"title": "J1"})"), "", version::kUnsigned, "J1"},
      {"json version 2", hex(R"({"ver": "0.0.2", "title": "J2"})"), "", version::kUnsigned, "J2"},
      {"json version 3", hex(R"({"ver": "0.0.3", "title": "J3"})"), "", version::kUnsigned, "J3"},
      {"json null", "6e756c6c", "", version::kUnsigned},
      {"json version 0.0.4", hex(R"({"ver": "0.0.4"})"),
       std::string(kNoMatchingVersion) + "Incorrect version, expected 0.0.3 found 0.0.4"},
      {"channel without a key", hex("\x00"s + channelClaimBytes("")), std::string(kNoMatchingVersion)},
      {"channel with a key on another curve", hex("\x00"s + channelClaimBytes(test_keys::p256Spki())),
       std::string(kNoMatchingVersion)},
  };
  for (const Case& c : cases) {
    auto decoded = DecodeClaimHex(c.hex, kChain);
    if (!c.errorPrefix.empty()) {
      ASSERT_FALSE(decoded.has_value()) << c.name;
      // A prefix is enough here, since several cases leave the rest of the message open.
      EXPECT_TRUE(decoded.error().text().starts_with(c.errorPrefix))
          << c.name << ": " << decoded.error().text();
      continue;
    }
    ASSERT_TRUE(decoded.has_value()) << c.name << ": " << decoded.error().text();
    EXPECT_EQ(decoded->Version, c.marker) << c.name;
    EXPECT_EQ(decoded->Claim.title(), c.title) << c.name;
  }
}

TEST(DecodeClaimTest, signedAndUnsignedFormsGiveTheSameClaim) {
  auto unsignedForm = DecodeClaimHex(hex("\x00"s + streamClaimBytes()), kChain);
  auto signedForm = DecodeClaimHex(hex(signedHeader() + streamClaimBytes()), kChain);
  ASSERT_TRUE(unsignedForm.has_value());
  ASSERT_TRUE(signedForm.has_value());
  // Serialized forms are compared so that a difference in any field shows, not just in those
  // checked below. Payload must hold the claim bytes without the marker or header.
  EXPECT_EQ(signedForm->Claim.SerializeAsString(), unsignedForm->Claim.SerializeAsString());
  EXPECT_EQ(signedForm->Claim.stream().release_time(), 1700000000);
  EXPECT_EQ(signedForm->Claim.stream().video().duration(), 61u);
  EXPECT_EQ(signedForm->ClaimID, std::string(20, 'c'));
  EXPECT_EQ(signedForm->Signature, std::string(64, 's'));
  EXPECT_EQ(signedForm->Payload, streamClaimBytes());
  EXPECT_TRUE(unsignedForm->ClaimID.empty());
  EXPECT_EQ(unsignedForm->Payload, streamClaimBytes());
}

// A marker or a full header with nothing after it decodes successfully, so callers must ask
// IsClaim before they rely on the contents.
TEST(DecodeClaimTest, headerOnlyValuesGiveEmptyClaims) {
  auto zero = DecodeClaimHex("00", kChain);
  ASSERT_TRUE(zero.has_value());
  EXPECT_FALSE(zero->IsClaim());
  EXPECT_TRUE(zero->Payload.empty());
  EXPECT_FALSE(zero->LegacyClaim.has_value());

  auto header = DecodeClaimHex("01" + std::string(168, 'e'), kChain);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->ClaimID.size(), 20u);
  EXPECT_EQ(header->Signature.size(), 64u);
  EXPECT_FALSE(header->IsClaim());
}

TEST(DecodeClaimTest, hexFailureIsReturnedAtOnce) {
  auto decoded = DecodeClaimHex("0", kChain);
  ASSERT_FALSE(decoded.has_value());
  // The text is the hex decoder's own, without the "no matching version" prefix, because bytes
  // that never came into being cannot be tried as any format.
  EXPECT_EQ(decoded.error().text(), base::decodeHex("0").error().text());
  auto notHex = DecodeClaimHex("zz", kChain);
  ASSERT_FALSE(notHex.has_value());
  EXPECT_EQ(notHex.error().text(), base::decodeHex("zz").error().text());
}

TEST(DecodeClaimTest, channelKeyInEveryAcceptedFormDecodes) {
  using namespace test_keys;
  const std::string secp256k1 = "06052b8104000a";
  for (const std::string& key :
       {compressedG(), bytes("03" + kGx), secp256k1Spki(), spki(secp256k1, "02" + kGx),
        spki(secp256k1, "07" + kGx + kNegGy), spki(secp256k1, "06" + kGx + kGy)}) {
    auto decoded = DecodeClaimHex(hex("\x00"s + channelClaimBytes(key)), kChain);
    ASSERT_TRUE(decoded.has_value()) << hex(key) << ": " << decoded.error().text();
    // The key is parsed to validate it but stored as it arrived; a compressed or hybrid key is not
    // rewritten to another form.
    EXPECT_EQ(decoded->Claim.channel().public_key(), key);
    EXPECT_TRUE(decoded->GetPublicKey().has_value());
  }
}

TEST(DecodeClaimTest, keyOnAnotherCurveFailsTheProtoFormsWithTheKeyError) {
  std::string value = "\x00"s + channelClaimBytes(test_keys::p256Spki());
  auto proto = DecodeClaimProtoBytes(value, kChain);
  ASSERT_FALSE(proto.has_value());
  EXPECT_EQ(proto.error().text(), "invalid secp256k1 public key: not a point on the curve");

  // The same value fails differently here: after the protobuf failure JSON is tried too, and the
  // combined message takes the place of the key error.
  auto decoded = DecodeClaimBytes(value, kChain);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_TRUE(decoded.error().text().starts_with(kNoMatchingVersion)) << decoded.error().text();
}

TEST(DecodeClaimTest, protoFormsHaveTheirOwnTexts) {
  EXPECT_EQ(DecodeClaimProtoBytes("", kChain).error().text(), "there is nothing to decode");
  // Six bytes are far below the 85 that a leading 01 calls for.
  EXPECT_EQ(DecodeClaimProtoBytes("\x01short", kChain).error().text(),
            "signature version indicated by 1st byte but not enough bytes for valid format");
  // The zero claim type is written out as the bytes 10 00, so the field is present and decoding
  // gets as far as the migration, which refuses the type.
  std::string unknownType = wire::varintField(1, 1) + wire::varintField(2, 0);
  EXPECT_EQ(
      DecodeClaimProtoBytes(unknownType, kChain).error().text(),
      "migration from v1 to v2 protobuf failed with: : Could not migrate v1 protobuf claim due to unknown "
      "type 'UNKNOWN_CLAIM_TYPE'.");
}

TEST(DecodeClaimTest, legacyStreamIsMigrated) {
  auto decoded = DecodeClaimBytes(legacyStreamBytes(), kChain);
  ASSERT_TRUE(decoded.has_value());
  const pb::Claim& claim = decoded->Claim;
  EXPECT_EQ(decoded->Version, version::kUnknownMarker);  // the first byte is a field tag
  EXPECT_TRUE(decoded->ClaimID.empty());
  ASSERT_TRUE(decoded->LegacyClaim.has_value());
  EXPECT_EQ(decoded->LegacyClaim->stream().metadata().title(), "Old title");
  EXPECT_EQ(claim.description(), "Old description");
  // Legacy protobuf migration sets a thumbnail even when its address is empty, unlike JSON
  // migration, which leaves it unset when the text has none.
  EXPECT_TRUE(claim.has_thumbnail());
  EXPECT_EQ(claim.thumbnail().url(), "");
  ASSERT_EQ(claim.languages_size(), 1);
  EXPECT_EQ(claim.languages(0).language(), pb::Language_LanguageCode_en);
  ASSERT_EQ(claim.tags_size(), 1);
  EXPECT_EQ(claim.tags(0), "mature");
  EXPECT_EQ(claim.stream().author(), "Old author");
  EXPECT_EQ(claim.stream().license(), "CC");
  EXPECT_EQ(claim.stream().source().media_type(), "video/mp4");
  EXPECT_EQ(claim.stream().source().sd_hash(), "\xaa\xbb");
  EXPECT_EQ(claim.stream().release_time(), 0);
  EXPECT_FALSE(claim.stream().has_fee());
}

TEST(DecodeClaimTest, legacySignatureFillsTheSigningMembers) {
  // The appended signature changes the outcome from kUnknownMarker to kSigned, though the first
  // byte is still the tag 08.
  auto decoded = DecodeClaimBytes(legacyStreamBytes(legacySignature(std::string(20, 'x'))), kChain);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->Version, version::kSigned);
  EXPECT_EQ(decoded->ClaimID, std::string(20, 'x'));
  EXPECT_EQ(decoded->Signature, "sig");
}

TEST(DecodeClaimTest, legacyCertificateBecomesAChannel) {
  std::string certificate = wire::bytesField(
      4, wire::varintField(1, 1) + wire::varintField(2, 3) + wire::bytesField(4, test_keys::secp256k1Spki()));
  std::string value = wire::varintField(1, 1) + wire::varintField(2, 2) + certificate;
  auto decoded = DecodeClaimBytes(value, kChain);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
  // A legacy certificate starts with the same 08 as a legacy stream, yet it is reported as
  // kUnsigned, not as kUnknownMarker.
  EXPECT_EQ(decoded->Version, version::kUnsigned);
  EXPECT_EQ(decoded->Claim.channel().public_key(), test_keys::secp256k1Spki());

  // Without its certificate there is no key, and no form accepts the value.
  EXPECT_FALSE(DecodeClaimBytes(wire::varintField(1, 1) + wire::varintField(2, 2), kChain).has_value());
}

TEST(DecodeClaimTest, jsonNullIsAnEmptyVersionOneStream) {
  // 6e756c6c is the text null. Version 1 accepts it because it requires no ver, and the result
  // still has a stream, a source and one language entry, all without content.
  auto decoded = DecodeClaimHex("6e756c6c", kChain);
  ASSERT_TRUE(decoded.has_value());
  const pb::Claim& claim = decoded->Claim;
  ASSERT_TRUE(claim.has_stream());
  ASSERT_EQ(claim.languages_size(), 1);
  EXPECT_EQ(claim.languages(0).language(), pb::Language_LanguageCode_UNKNOWN_LANGUAGE);
  EXPECT_TRUE(claim.stream().has_source());
  EXPECT_EQ(claim.stream().source().media_type(), "");
  EXPECT_EQ(claim.stream().source().sd_hash(), "");
  EXPECT_FALSE(claim.has_thumbnail());
  EXPECT_FALSE(decoded->LegacyClaim.has_value());
  EXPECT_TRUE(decoded->Payload.empty());
}

// Once a version's JSON has been read, a failure to migrate it is returned directly and no other
// version is tried, so these messages lack the "no matching version" prefix. The exact texts
// matter: versions 1 and 2 have a space before the colon, version 3 has none.
TEST(DecodeClaimTest, jsonMigrationErrorsEndTheDecode) {
  auto v2 = DecodeClaimBytes(R"({"ver": "0.0.2", "sources": {"corvel_sd_hash": "abc"}})", kChain);
  ASSERT_FALSE(v2.has_value());
  EXPECT_EQ(v2.error().text(), "V2 Metadata Migration Error : " + base::decodeHex("abc").error().text());

  auto v1 = DecodeClaimBytes(R"({"sources": {"corvel_sd_hash": "x"}})", kChain);
  ASSERT_FALSE(v1.has_value());
  EXPECT_TRUE(v1.error().text().starts_with("V1 Metadata Migration Error : ")) << v1.error().text();

  auto v3 = DecodeClaimBytes(R"({"ver": "0.0.3", "sources": {"corvel_sd_hash": "x"}})", kChain);
  ASSERT_FALSE(v3.has_value());
  EXPECT_TRUE(v3.error().text().starts_with("V3 Metadata Migration Error: ")) << v3.error().text();
}

TEST(DecodeClaimTest, decodingIsSafeFromSeveralThreads) {
  std::string value = hex(signedHeader() + streamClaimBytes());
  std::vector<std::thread> threads;
  // The workers count successes and leave the check to the main thread. Four threads with 200
  // rounds each must reach 800, so a single wrong title or failed decode shows. The null decode in
  // each round mixes the JSON path in with the protobuf one.
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto decoded = DecodeClaimHex(value, kChain);
        if (decoded && decoded->Claim.title() == "Some video") good.fetch_add(1);
        (void)DecodeClaimHex("6e756c6c", kChain);
      }
    });
  }
  // The threads hold references to value and good, so they must be joined before the total is read
  // and before those locals go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 800);
}

}  // namespace
}  // namespace corvel::stake
