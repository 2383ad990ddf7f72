/*
 * Checks the reading of a release's checksum list into a map from file name to digest, and the
 * choice of the release asset that holds such a list.
 */
#include "ytdlpupdate/checksums.h"

#include <gtest/gtest.h>

namespace ytdlpupdate {
namespace {

// The first field is the digest, lowercased, and the last is the name without its leading star. A
// repeated name keeps the later digest, so yt-dlp.exe ends with 2222 and not 1111.
TEST(ParseChecksumsTest, readsDigestAndNameSkippingNoise) {
  auto checksums = parseChecksums(
      "# yt-dlp 2026.03.17\n"
      "\n"
      "   \t\n"
      "ABCDEF0123  *yt-dlp_linux\n"
      "onlyonefield\n"
      "1111  yt-dlp.exe\r\n"
      "2222 some  yt-dlp.exe\n"
      "  3333\tyt-dlp_macos  ");
  ASSERT_TRUE(checksums) << checksums.error().text();
  EXPECT_EQ(*checksums,
            (Checksums{{"yt-dlp_linux", "abcdef0123"}, {"yt-dlp.exe", "2222"}, {"yt-dlp_macos", "3333"}}));
}

// The middle line is 1048577 bytes, one past the limit. The whole parse fails, although the line
// before it was valid.
TEST(ParseChecksumsTest, aLineLongerThanAMebibyteEndsTheReading) {
  std::string list = "1111  a\n" + std::string((size_t{1} << 20) + 1, 'x') + "\n2222  b\n";
  auto checksums = parseChecksums(list);
  ASSERT_FALSE(checksums);
  EXPECT_EQ(checksums.error().text(), "checksum list line longer than 1 MiB");
}

TEST(FindChecksumAssetTest, prefersTheSha2ListOverTheOlderName) {
  Release release{.Assets = {{.Name = "sha256sums", .BrowserDownloadURL = "old"},
                             {.Name = "yt-dlp.exe"},
                             {.Name = "SHA2-256SUMS", .BrowserDownloadURL = "new"}}};
  auto found = findChecksumAsset(release);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->BrowserDownloadURL, "new");

  // With the preferred list gone, the older name is accepted.
  release.Assets.pop_back();
  found = findChecksumAsset(release);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->BrowserDownloadURL, "old");

  release.Assets.erase(release.Assets.begin());
  found = findChecksumAsset(release);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().text(), "checksum asset not found");
}

}  // namespace
}  // namespace ytdlpupdate
