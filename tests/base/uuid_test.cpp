/*
 * Checks the layout and variety of random version 4 UUIDs, and that the random source returns as
 * many bytes as asked, including none.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <set>

#include "base/secure_random.h"

namespace base {
namespace {

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

TEST(UuidTest, versionFourTextHasTheFixedShape) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    Result<std::string> id = newUuidV4();
    ASSERT_TRUE(id);
    const std::string& s = *id;
    ASSERT_EQ(s.size(), 36u) << s;
    for (size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ(s[at], '-') << s;
    for (char c : s) EXPECT_TRUE(c == '-' || isLowerHex(c)) << s;
    EXPECT_EQ(s[14], '4') << s;
    // The two top bits of this digit are fixed at binary 10, which leaves 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos) << s;
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(SecureRandomTest, givesTheAskedNumberOfVaryingBytes) {
  Result<std::vector<std::uint8_t>> none = secureRandomBytes(0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  Result<std::vector<std::uint8_t>> a = secureRandomBytes(16);
  Result<std::vector<std::uint8_t>> b = secureRandomBytes(16);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 16u);
  // Two equal draws of 16 random bytes are too unlikely to make this check flaky.
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace base
