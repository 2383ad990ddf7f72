/*
 * Pins the wire format of the claim schemas: field numbers, enum numbers, presence and how unknown
 * data is treated. Messages are built byte by byte with the wire helpers and then parsed by the
 * generated classes, so a renumbered field shows up here, where a round trip through the same
 * classes would hide it. A nested message is encoded like a byte string, which is why bytesField
 * calls are nested. The current schema follows proto3 rules and the legacy one proto2 rules, so
 * they differ on required fields and on text that is not UTF-8.
 */
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "corvel/schema/enum_text.h"
#include "corvel/schema/legacy_pb/legacy_claim.pb.h"
#include "corvel/schema/pb/claim.pb.h"
#include "corvel/schema/pb/purchase.pb.h"
#include "corvel/schema/pb/result.pb.h"
#include "corvel/schema/pb/support.pb.h"
#include "corvel/schema/registry.h"
#include "corvel/schema/wire.h"

namespace {

using corvel::schema::enumByName;
using corvel::schema::enumText;

pb::Claim parseClaim(const std::string& bytes) {
  pb::Claim claim;
  // EXPECT is used because ASSERT can't return from a function that has a result. After a failed
  // parse the caller goes on with whatever was read.
  EXPECT_TRUE(claim.ParseFromString(bytes));
  return claim;
}

// Stream is field 1 and channel is field 2 of the same oneof, so setting one clears the other.
// Both orders are parsed to show that position on the wire decides, not the field number.
TEST(ClaimSchemaTest, lastOneofAlternativeOnTheWireWins) {
  std::string stream = wire::bytesField(1, wire::varintField(5, 1700000000));
  std::string channel = wire::bytesField(2, wire::bytesField(2, "me@example.org"));
  pb::Claim claim = parseClaim(stream + channel);
  EXPECT_FALSE(claim.has_stream());
  EXPECT_EQ(claim.channel().email(), "me@example.org");
  EXPECT_EQ(parseClaim(channel + stream).stream().release_time(), 1700000000);
}

// A nested message of length zero still selects its oneof alternative, so "empty stream" and "no
// content" are different claims. The debug text keeps them apart as well: the first prints
// something, the second nothing.
TEST(ClaimSchemaTest, emptyStreamIsStillAStreamClaim) {
  pb::Claim claim = parseClaim(wire::bytesField(1, ""));
  ASSERT_TRUE(claim.has_stream());
  EXPECT_EQ(claim.stream().release_time(), 0);
  EXPECT_FALSE(claim.stream().has_video());
  EXPECT_FALSE(claim.stream().has_audio());
  EXPECT_FALSE(claim.ShortDebugString().empty());
  EXPECT_TRUE(pb::Claim().ShortDebugString().empty());
}

// Audio is field 12 and video field 11, and audio is written first, so the later video replaces
// it. Video carries an explicit duration of 0, which shows that has_video does not depend on a
// non-zero value.
TEST(ClaimSchemaTest, streamTypeOneofKeepsOnlyTheLastAlternative) {
  std::string audio = wire::bytesField(12, wire::varintField(1, 300));
  std::string video = wire::bytesField(11, wire::varintField(3, 0));
  pb::Claim claim = parseClaim(wire::bytesField(1, audio + video));
  EXPECT_TRUE(claim.stream().has_video());
  EXPECT_FALSE(claim.stream().has_audio());
  EXPECT_EQ(claim.stream().video().duration(), 0u);
}

// Field 15 inside the video is an audio message of its own, outside the stream's oneof. It neither
// replaces the video nor touches its duration: 61 and 99 are both kept.
TEST(ClaimSchemaTest, videoWithNestedAudioKeepsItsDuration) {
  std::string video = wire::varintField(1, 1920) + wire::varintField(2, 1080) + wire::varintField(3, 61) +
                      wire::bytesField(15, wire::varintField(1, 99));
  pb::Claim claim =
      parseClaim(wire::bytesField(1, wire::bytesField(11, video)) + wire::bytesField(8, "Title"));
  EXPECT_EQ(claim.stream().video().duration(), 61u);
  EXPECT_EQ(claim.stream().video().audio().duration(), 99u);
  EXPECT_EQ(claim.title(), "Title");
}

// Each literal number here is part of the stored format. Tags (field 11) are repeated, so the
// second occurrence is appended where a singular field would be overwritten.
TEST(ClaimSchemaTest, fieldsReadFromTheirNumbers) {
  std::string source = wire::bytesField(5, "https://example.org/t.jpg");
  std::string language = wire::varintField(1, 1) + wire::varintField(2, 88) + wire::varintField(3, 236);
  std::string location =
      wire::varintField(1, 236) + wire::bytesField(3, "Springfield") + wire::varintField(5, 3);
  std::string fee = wire::varintField(1, 3) + wire::bytesField(2, "addr") + wire::varintField(3, 150000000);
  std::string stream =
      wire::bytesField(2, "author") + wire::bytesField(4, "https://license") + wire::bytesField(6, fee);
  pb::Claim claim =
      parseClaim(wire::bytesField(1, stream) + wire::bytesField(9, "About") + wire::bytesField(10, source) +
                 wire::bytesField(11, "a") + wire::bytesField(11, "b") + wire::bytesField(12, language) +
                 wire::bytesField(13, location));
  EXPECT_EQ(claim.description(), "About");
  EXPECT_EQ(claim.thumbnail().url(), "https://example.org/t.jpg");
  EXPECT_EQ(claim.tags_size(), 2);
  EXPECT_EQ(claim.languages(0).language(), pb::Language_LanguageCode_en);
  EXPECT_EQ(enumText(claim.languages(0).script()), "Latn");
  EXPECT_EQ(enumText(claim.languages(0).region()), "US");
  EXPECT_EQ(claim.locations(0).city(), "Springfield");
  // Signed fields fold the sign into the lowest bit: (3 >> 1) ^ -(3 & 1) is 1 ^ -1, which gives
  // -2. A plain varint would have read 3.
  EXPECT_EQ(claim.locations(0).latitude(), -2);  // zig-zag: 3 is -2
  EXPECT_EQ(claim.stream().author(), "author");
  EXPECT_EQ(claim.stream().license_url(), "https://license");
  EXPECT_EQ(claim.stream().fee().currency(), pb::Fee_Currency_USD);
  EXPECT_EQ(claim.stream().fee().amount(), 150000000u);
}

// Reading a claim and writing it again must not drop data this schema has no field for. Field 7 is
// such data, and its bytes reappear in the output.
TEST(ClaimSchemaTest, unknownFieldIsKeptAndWrittenBack) {
  std::string bytes = wire::bytesField(7, "mystery") + wire::bytesField(8, "T");
  pb::Claim claim = parseClaim(bytes);
  EXPECT_EQ(claim.title(), "T");
  EXPECT_NE(claim.SerializeAsString().find("mystery"), std::string::npos);
}

// Proto3 enums are open: a number without a name is stored as it is instead of failing the parse.
// enumText then falls back to the decimal digits, here "1", so code that switches over such an
// enum needs a default branch.
TEST(ClaimSchemaTest, unnamedEnumNumbersAreKept) {
  pb::ClaimList list;
  ASSERT_TRUE(list.ParseFromString(wire::varintField(1, 1)));
  EXPECT_EQ(static_cast<int>(list.list_type()), 1);
  EXPECT_EQ(enumText(list.list_type()), "1");
  pb::Fee fee;
  ASSERT_TRUE(fee.ParseFromString(wire::varintField(1, 9)));
  EXPECT_EQ(static_cast<int>(fee.currency()), 9);
}

// Reading through an unset part returns a default instance and leaves the claim unchanged, so
// chains like this can be followed without checks. The price is that a zero may mean either
// "absent" or "set to zero"; the has_ methods tell them apart for message fields.
TEST(ClaimSchemaTest, readersOfAbsentPartsGiveZeroValues) {
  pb::Claim claim;
  EXPECT_EQ(claim.stream().fee().currency(), pb::Fee_Currency_UNKNOWN_CURRENCY);
  EXPECT_EQ(claim.thumbnail().url(), "");
  EXPECT_EQ(claim.stream().video().duration(), 0u);
}

TEST(ClaimSchemaTest, malformedWireDataFails) {
  pb::Claim claim;
  // The whole field is a tag byte, the length 9 and nine letters. Cutting at 5 leaves three of the
  // nine promised bytes.
  EXPECT_FALSE(claim.ParseFromString(wire::bytesField(8, "truncated").substr(0, 5)));
  EXPECT_FALSE(claim.ParseFromString(wire::bytesField(8, "\xff\xfe")));  // not UTF-8
  // The length is passed because the data begins with a zero byte, which would otherwise end the
  // string.
  EXPECT_FALSE(claim.ParseFromString(std::string("\x00\x01", 2)));       // field number 0
  // No bytes at all is a valid claim with nothing set.
  EXPECT_TRUE(claim.ParseFromString(""));
}

// Samples the first, last and irregular entries of the long enums. The order is not purely
// alphabetical: Plrd is 138 and Piqd is 139, so sorting the list would change the meaning of
// stored claims.
TEST(ClaimSchemaTest, longEnumsHaveTheirNumbers) {
  struct Case {
    std::string text;
    int expected;
    int actual;
  };
  auto lang = [](std::string_view n) {
    // The name has to exist, since the result is unwrapped without a check.
    return static_cast<int>(enumByName<pb::Language_LanguageCode>(n).value());
  };
  auto script = [](std::string_view n) {
    return static_cast<int>(enumByName<pb::Language_Script>(n).value());
  };
  auto country = [](std::string_view n) {
    return static_cast<int>(enumByName<pb::Location_Country>(n).value());
  };
  std::vector<Case> cases = {
      {"en", 1, lang("en")},         {"or", 125, lang("or")},        {"zu", 184, lang("zu")},
      {"Adlm", 1, script("Adlm")},   {"Plrd", 138, script("Plrd")},  {"Piqd", 139, script("Piqd")},
      {"Zzzz", 199, script("Zzzz")}, {"AF", 1, country("AF")},       {"US", 236, country("US")},
      {"ZW", 249, country("ZW")},    {"R001", 250, country("R001")}, {"R876", 529, country("R876")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.text;
  // Numbering starts at 0, so each count is one more than the highest number: zu is 184 of 185
  // values, Zzzz 199 of 200 and R876 529 of 530.
  EXPECT_EQ(google::protobuf::GetEnumDescriptor<pb::Language_LanguageCode>()->value_count(), 185);
  EXPECT_EQ(google::protobuf::GetEnumDescriptor<pb::Language_Script>()->value_count(), 200);
  EXPECT_EQ(google::protobuf::GetEnumDescriptor<pb::Location_Country>()->value_count(), 530);
  EXPECT_EQ(google::protobuf::GetEnumDescriptor<legacy_pb::Metadata_Language>()->value_count(), 185);
  EXPECT_EQ(enumText(pb::Software_OS_IOS), "IOS");
  EXPECT_EQ(static_cast<int>(pb::Error_Code_BLOCKED), 3);
  EXPECT_EQ(static_cast<int>(legacy_pb::SECP256k1), 3);
  EXPECT_EQ(static_cast<int>(legacy_pb::Metadata_Version__0_1_0), 4);
}

TEST(ClaimSchemaTest, schemasAreRegisteredByName) {
  // The lookups below go by name at run time, so registration comes first.
  corvel::schema::registerSchemas();
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  // The current and legacy schemas share one pool and reuse names such as Claim, Stream and Fee;
  // the package prefix is what keeps them apart.
  for (const char* name : {"pb.Claim",
                           "pb.Stream",
                           "pb.Channel",
                           "pb.ClaimReference",
                           "pb.ClaimList",
                           "pb.Source",
                           "pb.Fee",
                           "pb.Image",
                           "pb.Video",
                           "pb.Audio",
                           "pb.Software",
                           "pb.Language",
                           "pb.Location",
                           "pb.Outputs",
                           "pb.Output",
                           "pb.ClaimMeta",
                           "pb.Error",
                           "pb.Blocked",
                           "pb.Support",
                           "pb.Purchase",
                           "legacy_pb.Claim",
                           "legacy_pb.Stream",
                           "legacy_pb.Metadata",
                           "legacy_pb.Source",
                           "legacy_pb.Fee",
                           "legacy_pb.Certificate",
                           "legacy_pb.Signature"}) {
    EXPECT_NE(pool->FindMessageTypeByName(name), nullptr) << name;
  }
  // Files are registered without a directory. A pool holds one file per name, so a new schema file
  // needs a name not in this list.
  for (const char* file : {"claim.proto", "result.proto", "support.proto", "purchase.proto",
                           "legacy_claim.proto", "stream.proto", "metadata.proto", "source.proto",
                           "fee.proto", "certificate.proto", "signature.proto"}) {
    EXPECT_NE(pool->FindFileByName(file), nullptr) << file;
  }
  EXPECT_NE(pool->FindEnumTypeByName("legacy_pb.KeyType"), nullptr);
}

// Legacy schema (proto2 rules).

TEST(LegacyClaimSchemaTest, requiredFieldsAreEnforced) {
  legacy_pb::Claim claim;
  EXPECT_FALSE(claim.ParseFromString(wire::varintField(1, 1)));
  EXPECT_TRUE(claim.ParseFromString(wire::varintField(1, 1) + wire::varintField(2, 1)));
  EXPECT_EQ(claim.claimtype(), legacy_pb::Claim_ClaimType_streamType);
  EXPECT_FALSE(claim.has_stream());
}

// The check goes down into parts that are present. Leaving the stream out is fine, as the test
// above shows, but a stream holding just its field 1 fails the whole claim.
TEST(LegacyClaimSchemaTest, requiredFieldsOfPresentPartsAreEnforced) {
  std::string partialStream = wire::bytesField(3, wire::varintField(1, 1));
  legacy_pb::Claim claim;
  EXPECT_FALSE(claim.ParseFromString(wire::varintField(1, 1) + wire::varintField(2, 1) + partialStream));
}

// Proto2 does not check strings for UTF-8 when parsing, so these two bytes pass here although the
// current schema refuses them as a title. Code that shows legacy titles can't assume readable
// text. Fields 4 to 7 are written out empty or zero because in proto2 such a value still counts as
// present.
TEST(LegacyClaimSchemaTest, metadataTitleNeedNotBeUtf8) {
  std::string metadata = wire::varintField(1, 1) + wire::varintField(2, 1) + wire::bytesField(3, "\xff\xfe") +
                         wire::bytesField(4, "") + wire::bytesField(5, "") + wire::bytesField(6, "") +
                         wire::varintField(7, 0);
  legacy_pb::Metadata read;
  ASSERT_TRUE(read.ParseFromString(metadata));
  EXPECT_EQ(read.title(), "\xff\xfe");
}

TEST(LegacyClaimSchemaTest, feeAmountIsALittleEndianFloat) {
  std::string fee = wire::varintField(1, 1) + wire::varintField(2, 1) + wire::bytesField(3, "a") +
                    wire::varint(4 << 3 | 5) + std::string("\x00\x00\xc0\x3f", 4);
  legacy_pb::Fee read;
  ASSERT_TRUE(read.ParseFromString(fee));
  EXPECT_EQ(read.amount(), 1.5f);
}

// Field 3 is not part of the certificate message, while its neighbours are: 2 is the key type and
// 4 the public key. Its bytes must survive being read and written again.
TEST(LegacyClaimSchemaTest, certificateFieldThreeIsKeptAsUnknown) {
  std::string certificate = wire::varintField(1, 1) + wire::varintField(2, 3) + wire::bytesField(3, "odd") +
                            wire::bytesField(4, "key");
  legacy_pb::Certificate read;
  ASSERT_TRUE(read.ParseFromString(certificate));
  EXPECT_EQ(read.publickey(), "key");
  EXPECT_EQ(read.keytype(), legacy_pb::SECP256k1);
  EXPECT_NE(read.SerializeAsString().find("odd"), std::string::npos);
}

}  // namespace
