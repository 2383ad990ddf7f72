/*
 * Checks the steps that turn older claims into the current pb::Claim: fee amounts into integer
 * base units, Base58 addresses into raw bytes, and whole JSON or legacy protobuf claims into
 * streams. The JSON cases pass through Unmarshal before the migrate function of their version, so
 * they depend on both. The protobuf cases set fields on a legacy_pb::Claim and hand it to
 * migrateV1PBClaim.
 */
#include "corvel/schema/stake/migration.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/hex.h"
#include "corvel/schema/stake/base58.h"

namespace corvel::stake {
namespace {

using namespace std::string_literals;

TEST(FeeConversionTest, amountsAreMultipliedInSinglePrecision) {
  EXPECT_EQ(feeAmountInBaseUnits(1.5f), 150000000u);
  EXPECT_EQ(feeAmountInBaseUnits(0.1f), 10000000u);
  // The product is rounded to a float before it becomes an integer. 99.99f is about 99.9899979, so
  // the exact product is near 9998999786; floats of that size lie 1024 apart and the nearest is
  // 9998999552. Multiplying in double precision would change this result.
  EXPECT_EQ(feeAmountInBaseUnits(99.99f), 9998999552u);
  EXPECT_EQ(feeAmountInBaseUnits(0.0f), 0u);
}

// In C++ the conversion of -1, NaN or 1e30 to an unsigned 64-bit integer is undefined, so such
// inputs need a fixed answer: 0 for negative numbers and NaN, the largest value for those beyond
// the range.
TEST(FeeConversionTest, undefinedAmountsStayInRange) {
  EXPECT_EQ(feeAmountInBaseUnits(-1.0f), 0u);
  EXPECT_EQ(feeAmountInBaseUnits(std::numeric_limits<float>::quiet_NaN()), 0u);
  EXPECT_EQ(feeAmountInBaseUnits(std::numeric_limits<float>::infinity()),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(feeAmountInBaseUnits(1e30f), std::numeric_limits<std::uint64_t>::max());
}

TEST(Base58Test, decodesTheBitcoinAlphabet) {
  EXPECT_EQ(decodeBase58(""), "");
  // '2' is digit 1 and 'g' is digit 39, so the number is 1 * 58 + 39 = 97, the code of "a".
  EXPECT_EQ(decodeBase58("2g"), "a");
  EXPECT_EQ(decodeBase58("a3gV"), "bbb");
  EXPECT_EQ(decodeBase58("2cFupjhnEsSn59qHXstmK2ffpLv2"), "simply a long string");
  EXPECT_EQ(base::encodeHex(decodeBase58("1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L")),
            "00eb15231dfceb60925886b67d065299925915aeb172c06647");
  // A leading '1' adds nothing to the number but stands for one zero byte, so three of them give
  // three bytes, not an empty string.
  EXPECT_EQ(decodeBase58("111"), std::string(3, '\0'));
}

// 0, O and the space are not Base58 digits. One of them empties the whole result, which then looks
// the same as that of empty input.
TEST(Base58Test, characterOutsideTheAlphabetGivesNothing) {
  EXPECT_EQ(decodeBase58("1ab0"), "");
  EXPECT_EQ(decodeBase58("Oops"), "");
  EXPECT_EQ(decodeBase58("abc "), "");
}

TEST(JsonMigrationTest, versionOneFillsAStreamClaim) {
  V1Claim json;
  ASSERT_TRUE(json.Unmarshal(R"({"title": "T", "description": "D", "author": "A", "language": "en",
                                 "license": "L", "content-type": "video/mp4", "thumbnail": "https://t",
                                 "sources": {"corvel_sd_hash": "00FF"}, "nsfw": true})")
                  .has_value());
  auto claim = migrateV1Claim(json);
  ASSERT_TRUE(claim.has_value());
  EXPECT_EQ(claim->title(), "T");
  EXPECT_EQ(claim->description(), "D");
  EXPECT_EQ(claim->thumbnail().url(), "https://t");
  EXPECT_EQ(claim->tags_size(), 0);  // version 1 knows no nsfw
  ASSERT_EQ(claim->languages_size(), 1);
  EXPECT_EQ(claim->languages(0).language(), pb::Language_LanguageCode_en);
  EXPECT_EQ(claim->stream().author(), "A");
  EXPECT_EQ(claim->stream().license(), "L");
  EXPECT_EQ(claim->stream().source().media_type(), "video/mp4");
  EXPECT_EQ(claim->stream().source().sd_hash(), "\x00\xff"s);
  EXPECT_FALSE(claim->stream().has_fee());
}

TEST(JsonMigrationTest, laterVersionsAddTagsAndLicenseAddress) {
  V3Claim json;
  ASSERT_TRUE(
      json.Unmarshal(R"({"ver": "0.0.3", "nsfw": true, "license_url": "https://l", "language": "EN"})")
          .has_value());
  auto claim = migrateV3Claim(json);
  ASSERT_TRUE(claim.has_value());
  ASSERT_EQ(claim->tags_size(), 1);
  EXPECT_EQ(claim->tags(0), "mature");
  EXPECT_EQ(claim->stream().license_url(), "https://l");
  EXPECT_EQ(claim->languages(0).language(),
            pb::Language_LanguageCode_UNKNOWN_LANGUAGE);  // names match exactly
  EXPECT_FALSE(claim->has_thumbnail());
}

TEST(JsonMigrationTest, feePrefersBitcoinThenKvxThenUsd) {
  struct Case {
    std::string fee;
    pb::Fee_Currency currency;
    std::uint64_t amount;
    std::string address;
  };
  // Several cases list a less preferred currency first, or more than one, so the choice cannot
  // come from reading order alone. The address "10" contains a character outside Base58 and
  // becomes empty without failing the migration. An empty fee object still yields a fee, of 0 KVX.
  std::vector<Case> cases = {
      {R"({"KVX": {"amount": 1, "address": "2g"}, "BTC": {"amount": 1.5, "address": "a3gV"}})",
       pb::Fee_Currency_BTC, 150000000, "bbb"},
      {R"({"USD": {"amount": 2}, "KVX": {"amount": 0.1}})", pb::Fee_Currency_KVX, 10000000, ""},
      {R"({"USD": {"amount": 99.99, "address": "10"}})", pb::Fee_Currency_USD, 9998999552, ""},
      {R"({})", pb::Fee_Currency_KVX, 0, ""},
  };
  for (const Case& c : cases) {
    V1Claim json;
    ASSERT_TRUE(json.Unmarshal(R"({"fee": )" + c.fee + "}").has_value()) << c.fee;
    auto claim = migrateV1Claim(json);
    ASSERT_TRUE(claim.has_value());
    const pb::Fee& fee = claim->stream().fee();
    EXPECT_TRUE(claim->stream().has_fee());
    EXPECT_EQ(fee.currency(), c.currency) << c.fee;
    EXPECT_EQ(fee.amount(), c.amount) << c.fee;
    EXPECT_EQ(fee.address(), c.address) << c.fee;
  }
}

TEST(JsonMigrationTest, descriptorHashThatIsNotHexFails) {
  V2Claim json;
  // "abc" has valid digits but an odd number of them, so it cannot form whole bytes.
  ASSERT_TRUE(json.Unmarshal(R"({"ver": "0.0.2", "sources": {"corvel_sd_hash": "abc"}})").has_value());
  auto claim = migrateV2Claim(json);
  ASSERT_FALSE(claim.has_value());
  EXPECT_EQ(claim.error().text(), base::decodeHex("abc").error().text());
}

TEST(ProtoMigrationTest, unknownClaimTypeIsNamed) {
  legacy_pb::Claim legacy;
  legacy.set_version(legacy_pb::Claim_Version__0_0_1);
  legacy.set_claimtype(legacy_pb::Claim_ClaimType_UNKNOWN_CLAIM_TYPE);
  auto claim = migrateV1PBClaim(legacy);
  ASSERT_FALSE(claim.has_value());
  EXPECT_EQ(claim.error().text(),
            "Could not migrate v1 protobuf claim due to unknown type 'UNKNOWN_CLAIM_TYPE'.");
}

TEST(ProtoMigrationTest, streamFeeIsTranslatedByName) {
  legacy_pb::Claim legacy;
  legacy.set_claimtype(legacy_pb::Claim_ClaimType_streamType);
  legacy_pb::Fee& fee = *legacy.mutable_stream()->mutable_metadata()->mutable_fee();
  fee.set_currency(legacy_pb::Fee_Currency_USD);
  // The explicit length keeps the leading zero byte. A protobuf address is already raw bytes and
  // must arrive unchanged, without the Base58 step that JSON addresses go through.
  fee.set_address(std::string("\x00\x01raw", 5));
  fee.set_amount(0.1f);
  legacy.mutable_stream()->mutable_metadata()->set_licenseurl("https://l");
  legacy.mutable_stream()->mutable_metadata()->set_language(legacy_pb::Metadata_Language_zu);
  auto claim = migrateV1PBClaim(legacy);
  ASSERT_TRUE(claim.has_value());
  EXPECT_EQ(claim->stream().fee().currency(), pb::Fee_Currency_USD);
  EXPECT_EQ(claim->stream().fee().address(), std::string("\x00\x01raw", 5));
  EXPECT_EQ(claim->stream().fee().amount(), 10000000u);
  EXPECT_EQ(claim->stream().license_url(), "https://l");
  EXPECT_EQ(claim->languages(0).language(), pb::Language_LanguageCode_zu);
}

}  // namespace
}  // namespace corvel::stake
