/*
 * Checks which release asset is picked for linux_amd64, matching the name without regard to case,
 * and the file names used for the installed and staged copies.
 */
#include "ytdlpupdate/platform_asset.h"

#include <gtest/gtest.h>

#include "base/platform_string.h"

namespace ytdlpupdate {
namespace {

TEST(PlatformAssetTest, takesTheLinuxExecutableNotTheWindowsOne) {
  if (base::kPlatformString != "linux_amd64") GTEST_SKIP() << "asset names here are those of linux_amd64";
  Release release{
      .Assets = {{.Name = "yt-dlp.exe"}, {.Name = "yt-dlp"}, {.Name = "YT-DLP_LINUX", .Size = 7}}};
  auto asset = findAsset(release);
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->Name, "YT-DLP_LINUX");
  EXPECT_EQ(kInstalledName, "yt-dlp");
  EXPECT_EQ(kStagedName, "yt-dlp.new");

  // Neither the Windows build nor the plain yt-dlp asset serves as a substitute.
  release.Assets.pop_back();
  EXPECT_FALSE(findAsset(release));
}

}  // namespace
}  // namespace ytdlpupdate
