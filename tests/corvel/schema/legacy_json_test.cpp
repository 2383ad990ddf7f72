/*
 * Feeds literal JSON texts to the Unmarshal methods of V1Claim, V2Claim and V3Claim and checks
 * what lands in their members or which error comes back. The cases pin down how keys are matched,
 * which types are refused and how each version treats "ver". Nothing is migrated here, so a value
 * such as a fee address is expected exactly as the JSON spells it.
 */
#include "corvel/schema/stake/legacy_json.h"

#include <gtest/gtest.h>

namespace corvel::stake {
namespace {

TEST(LegacyJsonTest, keysMatchWithoutRegardToCase) {
  V1Claim claim;
  ASSERT_TRUE(
      claim.Unmarshal(R"({"TITLE": "Loud", "Sources": {"Corvel_SD_Hash": "ab"}, "unknown": 1})").has_value());
  EXPECT_EQ(claim.Title, "Loud");
  EXPECT_EQ(claim.Sources.CorvelSDHash, "ab");
}

TEST(LegacyJsonTest, wrongTypesFail) {
  // A fraction is refused for contact, which reads 7 elsewhere, and 1e39 is refused because a
  // float ends near 3.4e38. The object followed by x shows that text after a complete value is an
  // error too.
  for (std::string_view json :
       {R"({"title": 5})", R"({"contact": 1.5})", R"({"fee": {"KVX": {"amount": "1"}}})",
        R"({"sources": []})", R"({"fee": {"USD": {"amount": 1e39}}})", "[]", "\"text\"",
        R"({"title": "a"} x)", ""}) {
    V1Claim claim;
    EXPECT_FALSE(claim.Unmarshal(json).has_value()) << json;
  }
}

TEST(LegacyJsonTest, nullReadsAsAnEmptyClaim) {
  V1Claim claim;
  ASSERT_TRUE(claim.Unmarshal(" null ").has_value());
  EXPECT_TRUE(claim.Version.empty());
  EXPECT_FALSE(claim.Fee.has_value());
  EXPECT_FALSE(claim.Thumbnail.has_value());
}

TEST(LegacyJsonTest, versionsAreCheckedExactly) {
  V1Claim v1;
  // A missing ver passes for version 1, whereas V2Claim refuses {} with a message that ends in an
  // empty found version.
  EXPECT_TRUE(v1.Unmarshal(R"({"title": "no version"})").has_value());
  EXPECT_TRUE(v1.Unmarshal(R"({"ver": "0.0.1"})").has_value());
  auto wrong = v1.Unmarshal(R"({"ver": "0.0.2"})");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().text(), "Incorrect version, expected 0.0.1 found 0.0.2");

  V2Claim v2;
  EXPECT_TRUE(v2.Unmarshal(R"({"ver": "0.0.2", "nsfw": true, "license_url": "u"})").has_value());
  EXPECT_TRUE(v2.NSFW);
  EXPECT_EQ(v2.LicenseURL.value(), "u");
  auto empty = V2Claim().Unmarshal("{}");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().text(), "Incorrect version, expected 0.0.2 found ");
}

TEST(LegacyJsonTest, contentTypeKeyDependsOnTheVersion) {
  V2Claim v2;
  // Both spellings are present, so the result shows which one this version reads, not merely that
  // one of them works.
  ASSERT_TRUE(
      v2.Unmarshal(R"({"ver": "0.0.2", "content-type": "video/mp4", "content_type": "x"})").has_value());
  EXPECT_EQ(v2.ContentType, "video/mp4");
  V3Claim v3;
  ASSERT_TRUE(
      v3.Unmarshal(R"({"ver": "0.0.3", "content-type": "x", "content_type": "video/webm", "sig": "s"})")
          .has_value());
  EXPECT_EQ(v3.ContentType, "video/webm");
  EXPECT_EQ(v3.Sig.value(), "s");
}

TEST(LegacyJsonTest, feeAndOptionalMembers) {
  V1Claim claim;
  ASSERT_TRUE(claim
                  .Unmarshal(R"({"fee": {"USD": {"amount": 2.5, "address": "1abc"}}, "contact": 7,
                                "pubkey": "pk", "thumbnail": "https://t"})")
                  .has_value());
  ASSERT_TRUE(claim.Fee.has_value());
  EXPECT_FALSE(claim.Fee->KVX.has_value());
  EXPECT_EQ(claim.Fee->USD->Amount, 2.5f);
  EXPECT_EQ(claim.Fee->USD->Address, "1abc");
  EXPECT_EQ(claim.Contact.value(), 7);
  EXPECT_EQ(claim.PubKey.value(), "pk");
  EXPECT_EQ(claim.Thumbnail.value(), "https://t");
}

}  // namespace
}  // namespace corvel::stake
