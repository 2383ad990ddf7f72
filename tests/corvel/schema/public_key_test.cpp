/*
 * Checks that secp256k1 public keys are read from their accepted encodings and refused otherwise.
 * Points are built as hex from the shared test keys, then given to parseSecp256k1Point directly or
 * to GetPublicKeyFromBytes, bare or wrapped in DER. Accepted keys are compared through their
 * uncompressed form, so different encodings of one point must give equal text. The last test
 * exercises DerReader by itself.
 */
#include "corvel/schema/keys/public_key.h"

#include <gtest/gtest.h>

#include "corvel/schema/keys.h"
#include "corvel/schema/keys/der_reader.h"

namespace corvel::keys {
namespace {

using test_keys::bytes;

TEST(PublicKeyTest, everyPointFormReadsTheSamePoint) {
  using namespace test_keys;
  struct Case {
    std::string name, point, uncompressed;
  };
  std::string g = "04" + kGx + kGy;
  std::string negG = "04" + kGx + kNegGy;
  // The format byte carries the parity of y: 02 and 06 mean even, 03 and 07 odd. G and -G share x,
  // so a reader that ignored the parity would return the wrong one of the two for "03".
  std::vector<Case> cases = {
      {"compressed, y even", "02" + kGx, g},
      {"compressed, y odd", "03" + kGx, negG},
      {"uncompressed", g, g},
      {"hybrid, y even", "06" + kGx + kGy, g},
      {"hybrid, y odd", "07" + kGx + kNegGy, negG},
  };
  for (const Case& c : cases) {
    auto point = parseSecp256k1Point(bytes(c.point));
    ASSERT_TRUE(point.has_value()) << c.name << ": " << point.error().text();
    EXPECT_EQ(base::encodeHex(point->uncompressed()), c.uncompressed) << c.name;

    auto inDer = GetPublicKeyFromBytes(spki("06052b8104000a", c.point));
    ASSERT_TRUE(inDer.has_value()) << c.name << " in DER: " << inDer.error().text();
    EXPECT_EQ(base::encodeHex(inDer->uncompressed()), c.uncompressed) << c.name;
  }
}

TEST(PublicKeyTest, keyBytesAreACompressedPointOrDer) {
  using namespace test_keys;
  std::string g = "04" + kGx + kGy;
  EXPECT_EQ(base::encodeHex(GetPublicKeyFromBytes(bytes("02" + kGx))->uncompressed()), g);
  EXPECT_EQ(base::encodeHex(GetPublicKeyFromBytes(bytes("03" + kGx))->uncompressed()), "04" + kGx + kNegGy);
  // Bytes after the outer DER element are ignored, and the next check shows that an algorithm
  // identifier without a curve is accepted as well.
  EXPECT_EQ(base::encodeHex(GetPublicKeyFromBytes(secp256k1Spki() + "tail")->uncompressed()), g);
  EXPECT_EQ(
      base::encodeHex(GetPublicKeyFromBytes(spkiWithAlgorithm("06072a8648ce3d0201", g))->uncompressed()), g);
  // A bare 65-byte point is not one of the forms a key arrives in.
  auto bare = GetPublicKeyFromBytes(bytes(g));
  ASSERT_FALSE(bare.has_value());
  EXPECT_TRUE(bare.error().text().starts_with("der: ")) << bare.error().text();
}

TEST(PublicKeyTest, pointsOffTheCurveOrInOtherFormsFail) {
  using namespace test_keys;
  struct Case {
    std::string name, bytes;
  };
  // kGy ends in 8, so changing that digit to 9 leaves the curve while the coordinate stays below
  // the field prime.
  std::string badY = kGy;
  badY.back() = '9';
  std::vector<Case> cases = {
      {"empty", ""},
      {"hybrid with the wrong parity", bytes("07" + kGx + kGy)},
      {"hybrid with the other wrong parity", bytes("06" + kGx + kNegGy)},
      {"uncompressed off the curve", bytes("04" + kGx + badY)},
      {"y at the field prime", bytes("04" + kGx + kFieldPrime)},
      {"x at the field prime", bytes("02" + kFieldPrime)},
      {"uncompressed format byte on 33 bytes", bytes("04" + kGx)},
      {"infinity", bytes("00")},
      {"another curve's point in DER", p256Spki()},
      {"point of another curve", bytes("04" + kP256Gx + kP256Gy)},
      {"DER without a bit string", bytes("300b3009"
                                         "06072a8648ce3d0201")},
      {"DER with an unfinished identifier", spkiWithAlgorithm("060188", "04" + kGx + kGy)},
      {"DER with trailing data in the identifier",
       spkiWithAlgorithm("06072a8648ce3d0201050005", "04" + kGx + kGy)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(GetPublicKeyFromBytes(c.bytes).has_value()) << c.name;
    // A bare 65-byte point is refused whatever its coordinates are, so the first check alone would
    // prove little about the long cases. Wrapping the same bytes in a bit string under the right
    // curve brings them to the point checks.
    EXPECT_FALSE(GetPublicKeyFromBytes(spki("06052b8104000a", base::encodeHex(c.bytes))).has_value())
        << c.name;
  }
}

TEST(PublicKeyTest, derFailureIsTheReadersError) {
  auto key = GetPublicKeyFromBytes("");
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error().text(), "der: truncated element");
}

TEST(DerReaderTest, longFormLengthsMustBeMinimal) {
  std::string shortForm = bytes("0403616263");
  EXPECT_EQ(DerReader(shortForm).read(0x04)->contents, "abc");
  // 81 announces one further length byte, here 03. A length below 128 fits in the short form, so
  // DER forbids this spelling although it gives the same number.
  std::string padded = bytes("048103616263");
  auto read = DerReader(padded).read(0x04);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().text(), "der: length not minimally encoded");
  EXPECT_FALSE(DerReader(bytes("0405616263")).read(0x04).has_value());  // longer than the data
  EXPECT_FALSE(DerReader(bytes("0480")).read(0x04).has_value());        // indefinite
}

}  // namespace
}  // namespace corvel::keys
