/*
 * Checks the small text functions with fixed inputs. Trimming and case changes work on ASCII only
 * and leave the bytes of other characters as they are, so UTF-8 text stays intact.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(StringsTest, trimSpaceRemovesAsciiWhiteSpaceOnBothEnds) {
  EXPECT_EQ(trimSpace(" \t\r\n\v\f token \n"), "token");
  EXPECT_EQ(trimSpace("a b"), "a b");
  EXPECT_EQ(trimSpace(" \t "), "");
  EXPECT_EQ(trimSpace(""), "");
  // Bytes of non-ASCII characters stay.
  EXPECT_EQ(trimSpace("\xc2\xa0x\xc2\xa0"), "\xc2\xa0x\xc2\xa0");
}

TEST(StringsTest, caseChangesTouchOnlyAsciiLetters) {
  EXPECT_EQ(toLowerAscii("Context DEADLINE Exceeded 123 \xc3\x89"), "context deadline exceeded 123 \xc3\x89");
  EXPECT_EQ(toUpperAscii("sha256:abcXYZ-\xc3\xa9"), "SHA256:ABCXYZ-\xc3\xa9");
}

TEST(StringsTest, splitKeepsEmptyPartsAndJoinUndoesIt) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(split("videos,shorts,streams", ","), (Parts{"videos", "shorts", "streams"}));
  EXPECT_EQ(split("a,,b,", ","), (Parts{"a", "", "b", ""}));
  // Empty text gives one empty part, not none.
  EXPECT_EQ(split("", ","), (Parts{""}));
  EXPECT_EQ(split("a; b; c", "; "), (Parts{"a", "b", "c"}));
  EXPECT_EQ(split("no separator", ","), (Parts{"no separator"}));
  // Joining restores the text only because split keeps empty parts: ",," becomes three of them.
  for (std::string text : {"a,,b,", "", "x", ",,"}) EXPECT_EQ(join(split(text, ","), ","), text);
  EXPECT_EQ(join({}, ", "), "");
  EXPECT_EQ(join({"one"}, ", "), "one");
}

TEST(StringsTest, maskTokenShowsEndsOnlyOfTokensLongerThanEight) {
  // Four characters show at each end, so a token of eight would be shown whole and is masked
  // entirely. With nine, only the "e" of "abcdefghi" is hidden.
  const std::pair<std::string, std::string> cases[] = {
      {"", "****"},
      {"abcd", "****"},
      {"abcdefgh", "****"},
      {"abcdefghi", "abcd...fghi"},
      {"0123456789abcdef0123", "0123...0123"},
  };
  for (const auto& [token, masked] : cases) EXPECT_EQ(maskToken(token), masked) << token;
}

}  // namespace
}  // namespace base
