/*
 * Parses checksum lists given as text and checks which lines give an entry, and that one line over
 * the limit fails the whole list.
 */
#include "base/releasefeed/checksum_list.h"

#include <gtest/gtest.h>

namespace releasefeed {
namespace {

TEST(ChecksumListTest, takesTheSecondFieldAsTheNameAndIgnoresTheRest) {
  auto list = parseChecksumList(
      "# release 1.2.3\r\n"
      "\n"
      "ABCDEF  *app_linux_amd64.tar.gz  extra words\r\n"
      "lonely\n"
      "1111 app.zip\n"
      "2222\tapp.zip");
  ASSERT_TRUE(list) << list.error().text();
  // The hash is lowercased, the star before the name is dropped, and the later line for app.zip
  // replaces 1111.
  EXPECT_EQ(*list, (ChecksumList{{"app_linux_amd64.tar.gz", "abcdef"}, {"app.zip", "2222"}}));
}

TEST(ChecksumListTest, aLineLongerThanTheLimitEndsTheReading) {
  std::string list = "1111  a\n" + std::string((size_t{64} << 10) + 1, 'x') + "\n";
  auto parsed = parseChecksumList(list);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().text(), "checksum list line longer than 64 KiB");

  // Exactly 65,536 bytes pass, as the carriage return does not count.
  EXPECT_TRUE(parseChecksumList("1111  a\n" + std::string(size_t{64} << 10, 'x') + "\r\n"));
}

}  // namespace
}  // namespace releasefeed
