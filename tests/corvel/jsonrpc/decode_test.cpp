/*
 * Checks how parsed JSON is copied into claims, search responses, currencies and decimals. Most
 * cases send literal JSON through decodeClaim into a fresh Claim, then look at the fields or at
 * the error text, which starts with the path of the member that failed. Claim content takes a
 * different route from the plain members: it is hex text holding a serialised protobuf message,
 * which titledClaimHex builds. The chain name is read from the process environment instead of from
 * JSON.
 */
#include "corvel/jsonrpc/decode.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/hex.h"
#include "corvel/errors/errors.h"
#include "corvel/jsonrpc/claim_search.h"
#include "corvel/schema/wire.h"

namespace corvel::jsonrpc {
namespace {

using namespace std::string_literals;

// Puts one zero byte ahead of a protobuf message whose field 8 is the title, then hex-encodes
// both. The s suffix matters: as a plain C string, "\x00" would end at once and the lead byte
// would be lost.
std::string titledClaimHex(std::string_view title) {
  return base::encodeHex("\x00"s + wire::bytesField(8, title));
}

base::Status decodeClaim(const std::string& json, Claim& claim) {
  return Decode(base::Json::parse(json), claim);
}

// Integers are read as signed 64-bit values before the sign is checked, so the upper half of the
// unsigned range can't be reached: 9223372036854775807 decodes, and one more fails as unparsable.
// -1 does parse and is turned down afterwards, hence its different message.
TEST(DecodeTest, unsignedFieldsTakeNonNegativeIntegersOnly) {
  struct Case {
    std::string json;
    std::string error;  // empty: decodes
    std::uint64_t nout = 0;
  };
  std::vector<Case> cases = {
      {R"({"nout": 3})", "", 3},
      {R"({"nout": 9223372036854775807})", "", 9223372036854775807u},
      {R"({"nout": -1})", "cannot decode nout: must be unsigned int"},
      {R"({"nout": 9223372036854775808})",
       "cannot decode nout: cannot parse \"9223372036854775808\" as a signed 64-bit integer"},
      {R"({"nout": 1.5})", "cannot decode nout: cannot parse \"1.5\" as a signed 64-bit integer"},
      {R"({"nout": "3"})", "cannot decode nout: expected an unsigned integer, got string"},
  };
  for (const Case& c : cases) {
    Claim claim;
    auto decoded = decodeClaim(c.json, claim);
    if (c.error.empty()) {
      ASSERT_TRUE(decoded.has_value()) << c.json << ": " << decoded.error().text();
      EXPECT_EQ(claim.Nout, c.nout);
    } else {
      ASSERT_FALSE(decoded.has_value()) << c.json;
      EXPECT_EQ(decoded.error().text(), c.error);
      EXPECT_TRUE(errors::hasForm(decoded.error()));
    }
  }
  Claim claim;
  // The path prefix wraps the cause instead of replacing it, so callers can still test for the
  // sentinel error.
  EXPECT_TRUE(base::is(decodeClaim(R"({"nout": -1})", claim), ErrNotUnsigned));
}

// Each level adds its own step to the path, with indices counted from zero. The first item
// decodes, so the bad nout sits in items[1], in the first of its supports.
TEST(DecodeTest, failurePathNamesTheElement) {
  ClaimSearchResponse response;
  auto decoded =
      Decode(base::Json::parse(R"({"items": [{"nout": 0}, {"supports": [{"nout": -4}]}]})"), response);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().text(), "cannot decode items[1].supports[0].nout: must be unsigned int");
}

// The readable "value" member is passed over even when it is present; without "protobuf" the
// message stays empty, at a serialised size of 0 bytes, while the other members still decode.
TEST(DecodeTest, claimValueComesFromTheProtobufMember) {
  Claim claim;
  std::string json =
      R"({"value": {"title": "ignored"}, "protobuf": ")" + titledClaimHex("From hex") + R"("})";
  ASSERT_TRUE(decodeClaim(json, claim).has_value());
  EXPECT_EQ(claim.Value.title(), "From hex");

  Claim without;
  ASSERT_TRUE(decodeClaim(R"({"claim_id": "abc", "value": {"title": "x"}})", without).has_value());
  EXPECT_EQ(without.Value.ByteSizeLong(), 0u);
  EXPECT_EQ(without.ClaimID, "abc");

  Claim notText;
  EXPECT_FALSE(decodeClaim(R"({"protobuf": 12})", notText).has_value());
  Claim undecodable;
  // A single hex digit is half a byte, so this text can't be turned into bytes.
  auto bad = decodeClaim(R"({"protobuf": "0"})", undecodable);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().text().starts_with("cannot decode protobuf: ")) << bad.error().text();
}

// The environment belongs to the whole process, so the variable is removed again at the end;
// otherwise later tests would see the regtest name. chainName() has to look it up on each call for
// these steps to work.
TEST(DecodeTest, chainNameDefaultsWhenUnsetOrEmpty) {
  ::unsetenv("BLOCKCHAIN_NAME");
  EXPECT_EQ(chainName(), "corvelcrd_main");
  ::setenv("BLOCKCHAIN_NAME", "", 1);
  EXPECT_EQ(chainName(), "corvelcrd_main");
  ::setenv("BLOCKCHAIN_NAME", "corvelcrd_regtest", 1);
  EXPECT_EQ(chainName(), "corvelcrd_regtest");
  ::unsetenv("BLOCKCHAIN_NAME");
}

TEST(DecodeTest, currencyIsReadByName) {
  struct Case {
    base::Json value;
    std::string error;
    pb::Fee_Currency expected = pb::Fee_Currency_UNKNOWN_CURRENCY;
  };
  std::vector<Case> cases = {
      {"KVX", "", pb::Fee_Currency_KVX},
      {"USD", "", pb::Fee_Currency_USD},
      {"UNKNOWN_CURRENCY", "", pb::Fee_Currency_UNKNOWN_CURRENCY},
      {"EUR", "cannot decode value: invalid enum key"},
      {3, "cannot decode value: expected a string"},
  };
  for (const Case& c : cases) {
    // No case expects BTC, so a decode that reported success without writing the target would be
    // caught.
    pb::Fee_Currency currency = pb::Fee_Currency_BTC;
    auto decoded = Decode(c.value, currency);
    if (c.error.empty()) {
      ASSERT_TRUE(decoded.has_value()) << c.value;
      EXPECT_EQ(currency, c.expected);
    } else {
      ASSERT_FALSE(decoded.has_value()) << c.value;
      EXPECT_EQ(decoded.error().text(), c.error);
    }
  }
}

// Text keeps all 29 digits. The same digits as a JSON number have already been rounded to a double
// by the parser, and the shortest text of that double has 17 significant digits,
// 12345678901234567, followed by zeros.
TEST(DecodeTest, decimalsTakeTextExactlyAndNumbersThroughDoubles) {
  Decimal d;
  ASSERT_TRUE(Decode(base::Json("12345678901234567890.123456789"), d).has_value());
  EXPECT_EQ(d.String(), "12345678901234567890.123456789");
  ASSERT_TRUE(Decode(base::Json::parse("12345678901234567890.123456789"), d).has_value());
  EXPECT_EQ(d.String(), "12345678901234567000");
  EXPECT_FALSE(Decode(base::Json("1,5"), d).has_value());
  EXPECT_FALSE(Decode(base::Json(true), d).has_value());
}

// Decoding writes over an existing object, so a caller may fill in defaults beforehand. Null
// counts as absent, and unknown members are skipped whatever their type.
TEST(DecodeTest, missingAndNullMembersKeepTheirValues) {
  Claim claim;
  claim.Name = "kept";
  claim.Height = 7;
  ASSERT_TRUE(decodeClaim(R"({"name": null, "unknown": [1, 2], "meta": {"effective_amount": "1.0"}})", claim)
                  .has_value());
  EXPECT_EQ(claim.Name, "kept");
  EXPECT_EQ(claim.Height, 7);
  EXPECT_EQ(claim.Meta.EffectiveAmount, "1.0");
  EXPECT_FALSE(claim.SigningChannel);
}

// Channels nest in the JSON without a bound, so the decoder stops after the claim's own channel:
// "chan" is read, "inner" and "innermost" are dropped without an error.
TEST(DecodeTest, aSigningChannelIsReadOneLevelDeep) {
  Claim claim;
  std::string json = R"({"signing_channel": {"claim_id": "chan", "signing_channel": {"claim_id": "inner",
                          "signing_channel": {"claim_id": "innermost"}}}})";
  ASSERT_TRUE(decodeClaim(json, claim).has_value());
  ASSERT_TRUE(claim.SigningChannel);
  EXPECT_EQ(claim.SigningChannel->ClaimID, "chan");
  EXPECT_FALSE(claim.SigningChannel->SigningChannel) << "a channel's own signing channel is not read";
}

TEST(DecodeTest, integersMustBeWholeAndInRange) {
  Claim claim;
  EXPECT_TRUE(decodeClaim(R"({"height": 5.0, "timestamp": -3})", claim).has_value());
  EXPECT_EQ(claim.Height, 5);
  EXPECT_EQ(claim.Timestamp, -3);
  EXPECT_FALSE(decodeClaim(R"({"height": 5.5})", claim).has_value());
  EXPECT_FALSE(decodeClaim(R"({"height": 18446744073709551615})", claim).has_value());
  EXPECT_FALSE(decodeClaim(R"({"is_spent": "yes"})", claim).has_value());
}

TEST(DecodeTest, signingChannelAndSupportsDecode) {
  Claim claim;
  std::string json =
      R"({"signing_channel": {"claim_id": "chan", "protobuf": ")" + titledClaimHex("Channel") +
      R"("}, "supports": [{"amount": "1.0", "nout": 1, "txid": "t"}], "has_signature": false})";
  ASSERT_TRUE(decodeClaim(json, claim).has_value());
  ASSERT_TRUE(claim.SigningChannel);
  EXPECT_EQ(claim.SigningChannel->ClaimID, "chan");
  EXPECT_EQ(claim.SigningChannel->Value.title(), "Channel");
  ASSERT_EQ(claim.Supports.size(), 1u);
  EXPECT_EQ(claim.Supports[0].Txid, "t");
  // The optional keeps a false sent by the server apart from a member that was not sent, as the
  // next check shows.
  EXPECT_EQ(claim.HasSignature, std::optional<bool>(false));
  EXPECT_FALSE(claim.SignatureIsValid.has_value());
}

// Matching looks for each text inside each tag and respects case: "gam" is found in "gaming",
// "Gaming" is not. One hit is enough, and a claim without tags gives false.
TEST(ClaimTest, contentIsSpecialWhenATagContainsAText) {
  Claim claim;
  claim.Value.add_tags("c:members-only");
  claim.Value.add_tags("gaming");
  EXPECT_TRUE(claim.IsContentSpecial({"members-only"}));
  EXPECT_TRUE(claim.IsContentSpecial({"nothing", "gam"}));
  EXPECT_FALSE(claim.IsContentSpecial({"Gaming"}));
  EXPECT_FALSE(Claim().IsContentSpecial({"gaming"}));
}

}  // namespace
}  // namespace corvel::jsonrpc
