/*
 * Runs the updater's release lookup against a fake feed and checks which release wins, what is
 * logged and how failures are reported. Tests add releases to the feed or replace its whole
 * answer, then build an updater and ask it for the latest release. The argument of makeUpdater
 * decides whether prereleases count. A table at the end checks the rule for asset names on its
 * own, without a feed.
 */
#include "base/http/errors.h"
#include "updater/platform_asset.h"
#include "updater/updater_test_support.h"

namespace updater {
namespace {

using fakes::FakeRelease;

constexpr std::string_view kAsset = "zentrisync-desktop_linux_amd64.tar.gz";

// Every release made here carries the Linux asset, so only its tag and its two flags can rule it
// out.
FakeRelease release(std::string tag, bool prerelease = false, bool draft = false) {
  FakeRelease r = fakes::programRelease(std::move(tag), std::string(kAsset), "archive " + tag);
  r.prerelease = prerelease;
  r.draft = draft;
  return r;
}

class LatestReleaseTest : public UpdaterTest {
 protected:
  // Each release that must lose has a higher version than 1.2.0, so a filter that lets one through
  // changes the winner: 2.0.0 for drafts, 1.9.0 for foreign platforms, 1.3.0-beta.1 for
  // prereleases.
  void SetUp() override {
    feed.addRelease(release("v1.2.0"));
    feed.addRelease(release("v1.3.0-beta.1", /*prerelease=*/true));
    feed.addRelease(release("v2.0.0", false, /*draft=*/true));
    // Newer, but built for another platform only.
    feed.addRelease({.tag = "v1.9.0",
                     .assets = {{.name = "zentrisync-desktop_windows_amd64.zip"},
                                {.name = "zentrisync-desktop_linux_amd64.exe"}}});
  }
};

TEST_F(LatestReleaseTest, stableSkipsDraftsAndPrereleases) {
  auto latest = makeUpdater(false).GetLatestRelease(base::Context::background());
  ASSERT_TRUE(latest) << latest.error().text();
  EXPECT_EQ(latest->versionText(), "1.2.0");
  EXPECT_FALSE(latest->Prerelease);
  EXPECT_EQ(latest->AssetName, kAsset);
  EXPECT_EQ(latest->AssetURL, feed.assetUrl("v1.2.0", kAsset));
  EXPECT_GT(latest->AssetID, 0);
  EXPECT_EQ(latest->ReleaseNotes, "Release notes");

  // The log record holds both versions without the leading "v" of the tag.
  auto found = capture->find("found release");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text("rel_version"), "1.2.0");
  EXPECT_EQ(found->text("current_version"), "1.0.0");
  EXPECT_EQ(capture->find("configured updater")->text("repo"), "zentri/zentrisync-desktop");
}

// Preview lifts only the prerelease filter: 1.3.0-beta.1 beats 1.2.0, while the draft 2.0.0 and
// the Windows-only 1.9.0 stay out.
TEST_F(LatestReleaseTest, previewCountsPrereleasesBySemanticVersion) {
  auto latest = makeUpdater(true).GetLatestRelease(base::Context::background());
  ASSERT_TRUE(latest) << latest.error().text();
  EXPECT_EQ(latest->versionText(), "1.3.0-beta.1");
  EXPECT_TRUE(latest->Prerelease);

  // A final release outranks its own prereleases.
  feed.addRelease(release("1.3.0"));
  // The new tag has no "v", so this also shows that the prefix is optional.
  latest = makeUpdater(true).GetLatestRelease(base::Context::background());
  ASSERT_TRUE(latest) << latest.error().text();
  EXPECT_EQ(latest->versionText(), "1.3.0");
}

// The two releases drop out for different reasons: v1.0.1 has no Linux asset, while "nightly" has
// one but its tag is no version. Nothing left is an error of its own kind, not an empty result.
TEST_F(UpdaterTest, noReleaseForThisPlatformIsReleaseNotFound) {
  feed.addRelease({.tag = "v1.0.1", .assets = {{.name = "zentrisync-desktop_windows_amd64.zip"}}});
  feed.addRelease(release("nightly"));
  auto latest = makeUpdater().GetLatestRelease(base::Context::background());
  ASSERT_FALSE(latest);
  EXPECT_TRUE(base::is(latest.error(), ErrReleaseNotFound));
  EXPECT_EQ(latest.error().text(), "release not found");
  EXPECT_EQ(capture->find("release not found")->level, base::log::Level::error);
}

TEST_F(UpdaterTest, aFailingFeedIsReportedWithItsStatusCode) {
  feed.answerReleases({.status = 503, .body = "unavailable"});
  auto latest = makeUpdater().GetLatestRelease(base::Context::background());
  ASSERT_FALSE(latest);
  // The status must survive as a value in the error as well as in its text, so callers can test it
  // without parsing the message.
  EXPECT_EQ(http::statusCodeOf(latest.error()), 503);
  EXPECT_NE(latest.error().text().find("status code: 503"), std::string::npos) << latest.error().text();
  EXPECT_TRUE(capture->find("failed to get latest release"));
}

// A string where a boolean belongs fails the lookup instead of being converted or skipped, and the
// message names the field.
TEST_F(UpdaterTest, aReleaseRecordOfTheWrongShapeIsAnError) {
  feed.answerReleases({.body = R"([{"tag_name": "v1.0.1", "prerelease": "yes"}])"});
  auto latest = makeUpdater().GetLatestRelease(base::Context::background());
  ASSERT_FALSE(latest);
  EXPECT_NE(latest.error().text().find("\"prerelease\""), std::string::npos) << latest.error().text();
}

TEST_F(UpdaterTest, theFeedIsReadWithoutCredentialsFromAnHttpsAddressOnly) {
  // With only the address set, the updater can't even be built for the fake feed, though
  // makeUpdater gets an answer from the same feed below.
  auto plain = Updater::NewUpdater("zentri", "zentrisync-desktop", "1.0.0", false,
                                   UpdaterOptions{.apiBase = feed.apiBase()});
  ASSERT_FALSE(plain);
  // A repository name with path parts is refused too.
  EXPECT_FALSE(Updater::NewUpdater("zentri", "../etc", "1.0.0", false));

  feed.addRelease(release("v1.2.0"));
  ASSERT_TRUE(makeUpdater().GetLatestRelease(base::Context::background()));
  auto requests = feed.http().requests();
  // Exactly one request also shows that the refused attempts above sent nothing.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].header("Authorization"));
}

struct AssetName {
  std::string name;
  bool ours;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AssetName.
void PrintTo(const AssetName& a, std::ostream* out) { *out << a.name; }

class PlatformAssetTest : public ::testing::TestWithParam<AssetName> {};

TEST_P(PlatformAssetTest, choosesTheLinuxBuildInAnAllowedForm) {
  EXPECT_EQ(isPlatformAsset(GetParam().name, "linux_amd64"), GetParam().ours);
}

// Letter case doesn't matter, and a bare name, .zip, .tar.gz and .TGZ pass. A sidecar is refused
// although its name contains a full archive name, so the ending counts. The last two have the
// right platform but contain a path separator.
INSTANTIATE_TEST_SUITE_P(
    Names, PlatformAssetTest,
    ::testing::Values(AssetName{"zentrisync-desktop_linux_amd64.tar.gz", true},
                      AssetName{"zentrisync-desktop_1.2.0_Linux_AMD64.TGZ", true},
                      AssetName{"zentrisync-desktop_linux_amd64.zip", true},
                      AssetName{"zentrisync-desktop_linux_amd64", true},
                      AssetName{"zentrisync-desktop_linux_amd64.exe", false},
                      AssetName{"zentrisync-desktop_linux_amd64.tar.gz.sha256", false},
                      AssetName{"zentrisync-desktop_linux_amd64.tar.gz.buildinfo.json", false},
                      AssetName{"zentrisync-desktop_linux_arm64.tar.gz", false},
                      AssetName{"zentrisync-desktop_windows_amd64.zip", false},
                      AssetName{"../linux_amd64.tar.gz", false}, AssetName{"a\\linux_amd64", false}));

}  // namespace
}  // namespace updater
