/*
 * These tests follow the updater's state through checks, version queries and resets.
 * CheckForUpdate weighs the stable release against the nightly one when that is included, then
 * compares the winner with the current version to arrive at available, ready or up_to_date. The
 * current version comes from a seed or from running the installed executable, and is cached once
 * known. Changing the nightly switch or calling ClearCache returns the updater to idle and removes
 * what was staged.
 */
#include "ytdlpupdate/updater_test_support.h"

namespace ytdlpupdate {
namespace {

using fakes::Reply;

// The stable release equals the carried version, so only the nightly can make an update available.
// Its tag has the same date plus a fourth part, 232923, which ranks it above 2026.03.17.
TEST_F(UpdaterTest, aNewerNightlyIsChosenWhenIncluded) {
  auto updater = makeUpdater();
  updater->SetIncludeNightly(true);
  feed.publish(Feed::stable, fakes::typicalRelease("2026.03.17", carried));
  feed.publish(Feed::nightly, fakes::typicalRelease("2026.03.17.232923", newBuild));

  auto release = updater->CheckForUpdate(base::Context::background());
  ASSERT_TRUE(release) << release.error().text();
  EXPECT_EQ(release->TagName, "2026.03.17.232923");
  EXPECT_EQ(updater->GetStatus().State, "available");
  auto chosen = logs->find("yt-dlp nightly is newer than stable");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->text("nightly"), "2026.03.17.232923");
  EXPECT_EQ(chosen->text("stable"), "2026.03.17");

  ASSERT_TRUE(updater->DownloadUpdate(base::Context::background()));
  // The download follows the release chosen by the check, so the nightly's bytes are staged.
  EXPECT_EQ(read(staged()), newBuild);
}

// A later date outranks the extra fourth part: 2026.03.18 beats 2026.03.17.232923.
TEST_F(UpdaterTest, anOlderNightlyLeavesTheStableRelease) {
  auto updater = makeUpdater();
  updater->SetIncludeNightly(true);
  feed.publish(Feed::stable, fakes::typicalRelease("2026.03.18", newBuild));
  feed.publish(Feed::nightly, fakes::typicalRelease("2026.03.17.232923", carried));
  auto release = updater->CheckForUpdate(base::Context::background());
  ASSERT_TRUE(release);
  EXPECT_EQ(release->TagName, "2026.03.18");
}

// A nightly failure costs only a warning in the log. The check itself succeeds with the stable
// release.
TEST_F(UpdaterTest, anUnreachableNightlyFallsBackToStable) {
  auto updater = makeUpdater();
  updater->SetIncludeNightly(true);
  feed.publish(Feed::stable, fakes::typicalRelease("2026.03.18", newBuild));
  feed.answerFeed(Feed::nightly, Reply{.status = 503});

  auto release = updater->CheckForUpdate(base::Context::background());
  ASSERT_TRUE(release) << release.error().text();
  EXPECT_EQ(release->TagName, "2026.03.18");
  EXPECT_EQ(updater->GetStatus().State, "available");
  auto warning = logs->find("yt-dlp nightly check failed, falling back to stable");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->level, base::log::Level::warn);
  EXPECT_EQ(warning->text("err"), "GitHub API returned status 503 for " + feed.apiBase() +
                                      "/repos/yt-dlp/yt-dlp-nightly-builds/releases/latest");
}

// Nothing is published, so the fake feed answers 404. A failed check must not set LastChecked, or
// it would look like a completed one.
TEST_F(UpdaterTest, aFailedStableFeedFailsTheCheck) {
  auto updater = makeUpdater();
  auto release = updater->CheckForUpdate(base::Context::background());
  ASSERT_FALSE(release);
  std::string expected =
      "GitHub API returned status 404 for " + feed.apiBase() + "/repos/yt-dlp/yt-dlp/releases/latest";
  EXPECT_EQ(release.error().text(), expected);
  UpdaterStatus status = updater->GetStatus();
  EXPECT_EQ(status.State, "error");
  EXPECT_EQ(status.Error, expected);
  EXPECT_EQ(status.LastChecked, "");
  EXPECT_EQ(status.LatestVersion, "");
  EXPECT_FALSE(status.UpdateAvailable);
}

// The leading v is dropped from the seed and from the tag alike, so both read 2026.03.18 and
// compare as equal.
TEST_F(UpdaterTest, aReleaseNoNewerThanTheInstalledOneIsUpToDate) {
  auto updater = makeUpdater();
  updater->SeedCurrentVersion("v2026.03.18");
  feed.publish(Feed::stable, fakes::typicalRelease("v2026.03.18", newBuild));
  ASSERT_TRUE(updater->CheckForUpdate(base::Context::background()));
  UpdaterStatus status = updater->GetStatus();
  EXPECT_EQ(status.State, "up_to_date");
  EXPECT_EQ(status.CurrentVersion, "2026.03.18");
  EXPECT_EQ(status.LatestVersion, "2026.03.18");
  EXPECT_FALSE(status.UpdateAvailable);
  EXPECT_FALSE(fs::exists(installed())) << "a seeded version needs no query";
}

TEST_F(UpdaterTest, aNewerReleaseWithAStagedUpdateIsReady) {
  auto updater = makeUpdater();
  stage(updater, fakes::typicalRelease("2026.03.18", newBuild));
  // A plain check would give available. The staged file turns that into ready, so the user is not
  // asked to download again.
  ASSERT_TRUE(updater->CheckForUpdate(base::Context::background()));
  EXPECT_EQ(updater->GetStatus().State, "ready");
}

TEST_F(UpdaterTest, theVersionIsAskedOfTheExecutableOnceAndSeedsOnlyFillAGap) {
  auto updater = makeUpdater();
  // Neither "unknown" nor a blank seed counts as a version, so the first query still runs the
  // executable.
  updater->SeedCurrentVersion("unknown");
  updater->SeedCurrentVersion("  ");
  EXPECT_EQ(updater->GetCurrentVersion(), "2026.03.17");
  dir.write("Zentrisync/yt-dlp", versionScript("2099.01.01"));
  EXPECT_EQ(updater->GetCurrentVersion(), "2026.03.17") << "cached";
  // A seed that arrives after the version is known is ignored.
  updater->SeedCurrentVersion("2026.01.01");
  EXPECT_EQ(updater->GetCurrentVersion(), "2026.03.17");
}

TEST_F(UpdaterTest, aFailingVersionQueryIsUnknownAndAskedAgainLater) {
  // This script exits with status 3 and prints no version.
  carried = "#!/bin/sh\nexit 3\n";
  auto updater = makeUpdater();
  EXPECT_EQ(updater->GetCurrentVersion(), "unknown");
  EXPECT_EQ(updater->GetStatus().CurrentVersion, "unknown");
  // The failure was not cached, so a working executable put in place later is asked and answers
  // 2026.02.02.
  dir.write("Zentrisync/yt-dlp", versionScript("2026.02.02"));
  EXPECT_EQ(updater->GetCurrentVersion(), "2026.02.02");
}

// A staged update may come from a feed that no longer applies, so a real change of the switch
// discards it along with the check results and progress.
TEST_F(UpdaterTest, changingTheNightlySwitchForgetsTheStagedUpdate) {
  auto updater = makeUpdater();
  stage(updater, fakes::typicalRelease("2026.03.18", newBuild));

  // The switch is off from the start, so this call changes nothing.
  updater->SetIncludeNightly(false);
  EXPECT_TRUE(updater->HasStagedUpdate()) << "an unchanged switch keeps it";
  EXPECT_TRUE(fs::exists(staged()));

  updater->SetIncludeNightly(true);
  EXPECT_FALSE(updater->HasStagedUpdate());
  EXPECT_EQ(entries(), std::vector<std::string>{"yt-dlp"});
  UpdaterStatus status = updater->GetStatus();
  EXPECT_EQ(status.State, "idle");
  EXPECT_EQ(status.LatestVersion, "");
  EXPECT_EQ(status.LastChecked, "");
  EXPECT_EQ(status.DownloadProgress, 0);
  EXPECT_EQ(status.TotalBytes, 0);
}

TEST_F(UpdaterTest, clearCacheForgetsEverythingAndDeletesTheStagedFile) {
  auto updater = makeUpdater();
  stage(updater, fakes::typicalRelease("2026.03.18", newBuild));
  ASSERT_TRUE(updater->ClearCache());
  EXPECT_FALSE(updater->HasStagedUpdate());
  // The installed copy survives, while the staged file and its record are deleted.
  EXPECT_EQ(entries(), std::vector<std::string>{"yt-dlp"});
  UpdaterStatus status = updater->GetStatus();
  EXPECT_EQ(status.State, "idle");
  EXPECT_EQ(status.Error, "");
  EXPECT_EQ(status.LatestVersion, "");
  EXPECT_EQ(status.DownloadedBytes, 0);
}

}  // namespace
}  // namespace ytdlpupdate
