/*
 * Checks that bytes and hex text convert both ways, and that a failed decode says what is wrong
 * and where.
 */
#include "base/hex.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(HexTest, encodesLowerCaseAndDecodesEitherCase) {
  // The length is given because the first byte is zero and would otherwise end the string at once.
  std::string bytes("\x00\x01\xab\xff\x7f", 5);
  EXPECT_EQ(encodeHex(bytes), "0001abff7f");
  EXPECT_EQ(encodeHex(std::string_view{}), "");
  for (std::string text : {"0001abff7f", "0001ABFF7F", "0001aBfF7f"}) {
    Result<std::string> back = decodeHex(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, bytes);
  }
}

TEST(HexTest, decodingNamesTheFault) {
  EXPECT_EQ(decodeHex("abc").error().text(), "odd length hex string");
  EXPECT_EQ(decodeHex("0g").error().text(), "invalid hex character 'g' at offset 1");
  EXPECT_EQ(decodeHex("00 1").error().text(), "invalid hex character ' ' at offset 2");
  // The text also has an odd length, yet the bad character is what gets reported. A line break is
  // shown as a number since it can't be printed.
  EXPECT_EQ(decodeHex("ab\n").error().text(), "invalid hex character 0x0a at offset 2");
  EXPECT_EQ(decodeHex("zz00").error().text(), "invalid hex character 'z' at offset 0");
}

}  // namespace
}  // namespace base
