/*
 * Decodes release lists from JSON text and checks the fields that result. Null stands for an
 * absent value, while a value of another kind fails the whole list with an error that quotes the
 * member's name.
 */
#include "base/releasefeed/release.h"

#include <gtest/gtest.h>

namespace releasefeed {
namespace {

TEST(ReleaseListTest, readsTheMembersAndIgnoresUnknownOnes) {
  auto list = decodeReleaseList(R"([
    {"tag_name": "v1.3.0-beta.1", "name": "Beta", "body": "notes", "draft": false,
     "prerelease": true, "author": {"login": "x"},
     "assets": [{"id": 7, "name": "app_linux_amd64.tar.gz",
                 "browser_download_url": "https://example.com/a", "size": 12, "state": "uploaded"}]},
    {"tag_name": "v1.2.0", "draft": null, "assets": null}
  ])");
  ASSERT_TRUE(list) << list.error().text();
  ASSERT_EQ(list->size(), 2u);
  const Release& beta = (*list)[0];
  EXPECT_EQ(beta.TagName, "v1.3.0-beta.1");
  EXPECT_EQ(beta.Body, "notes");
  EXPECT_TRUE(beta.Prerelease);
  EXPECT_FALSE(beta.Draft);
  ASSERT_EQ(beta.Assets.size(), 1u);
  EXPECT_EQ(beta.Assets[0].ID, 7);
  EXPECT_EQ(beta.Assets[0].BrowserDownloadURL, "https://example.com/a");
  // The second release has null for both "draft" and "assets"; it still decodes, with an empty
  // list of assets.
  EXPECT_TRUE((*list)[1].Assets.empty());
}

TEST(ReleaseListTest, aMemberOfTheWrongKindIsAnErrorNamingIt) {
  auto list = decodeReleaseList(R"([{"tag_name": "v1", "draft": "no"}])");
  ASSERT_FALSE(list);
  EXPECT_NE(list.error().text().find("\"draft\""), std::string::npos) << list.error().text();

  // The same rule holds one level down: a string as an asset's "id" fails the list, and the
  // message names the inner member.
  auto asset = decodeReleaseList(R"([{"assets": [{"id": "seven"}]}])");
  ASSERT_FALSE(asset);
  EXPECT_NE(asset.error().text().find("\"id\""), std::string::npos) << asset.error().text();
}

}  // namespace
}  // namespace releasefeed
