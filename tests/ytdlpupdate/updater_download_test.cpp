/*
 * These tests drive the updater through checking, downloading and, in the first test, installing,
 * against a fake release feed and a temporary folder. CheckForUpdate learns of a release,
 * DownloadUpdate fetches and verifies its asset and stages it beside the installed copy, and
 * InstallUpdate puts it in place. After each step the tests compare the returned result with
 * GetStatus and with the files in the folder. Downloads that must be observed midway are stalled
 * by the fake server and run on a second thread. A parameterised suite runs through the ways a
 * release can fail to download.
 */
#include <algorithm>
#include <thread>

#include "base/http/errors.h"
#include "support/wait_for.h"
#include "ytdlpupdate/staging.h"
#include "ytdlpupdate/updater_test_support.h"

namespace ytdlpupdate {
namespace {

using fakes::Reply;
using namespace std::chrono_literals;

// Ends a download left stalled by a failed assertion, so its thread joins.
struct CancelOnExit {
  base::CancelFunc cancel;
  // Declared after the jthread, this object is destroyed before it, so the cancel comes ahead of
  // the join. A test that has already cancelled calls it a second time here.
  ~CancelOnExit() { cancel(); }
};

// Walks the whole path once: idle, available, ready, up_to_date. The folder is inspected between
// the steps because each of them may change only its own files.
TEST_F(UpdaterTest, checkDownloadInstallGoesFromAvailableToReadyToUpToDate) {
  auto updater = makeUpdater();
  EXPECT_EQ(updater->GetStatus().State, "idle");
  feed.publish(Feed::stable, fakes::typicalRelease("2026.03.18", newBuild));

  auto release = updater->CheckForUpdate(base::Context::background());
  ASSERT_TRUE(release) << release.error().text();
  EXPECT_EQ(release->TagName, "2026.03.18");
  UpdaterStatus checked = updater->GetStatus();
  EXPECT_EQ(checked.State, "available");
  EXPECT_EQ(checked.CurrentVersion, "2026.03.17");  // asked of the carried copy it wrote
  EXPECT_EQ(checked.LatestVersion, "2026.03.18");
  EXPECT_TRUE(checked.UpdateAvailable);
  EXPECT_EQ(checked.LastChecked, base::formatRfc3339Local(clock.now()));

  std::vector<std::pair<int64_t, int64_t>> progress;
  auto downloaded = updater->DownloadUpdate(
      base::Context::background(), [&](int64_t done, int64_t total) { progress.emplace_back(done, total); });
  ASSERT_TRUE(downloaded) << downloaded.error().text();
  UpdaterStatus ready = updater->GetStatus();
  EXPECT_EQ(ready.State, "ready");
  EXPECT_EQ(ready.DownloadProgress, 100);
  EXPECT_EQ(ready.DownloadedBytes, static_cast<int64_t>(newBuild.size()));
  EXPECT_EQ(ready.TotalBytes, static_cast<int64_t>(newBuild.size()));
  ASSERT_FALSE(progress.empty());
  const auto size = static_cast<int64_t>(newBuild.size());
  // The last report has to show done equal to total, so a progress display can finish.
  EXPECT_EQ(progress.back(), std::make_pair(size, size));
  EXPECT_TRUE(updater->HasStagedUpdate());
  EXPECT_EQ(read(staged()), newBuild);
  EXPECT_EQ(mode(staged()), 0755u);
  EXPECT_EQ(read(installed()), carried) << "downloading does not touch the installed copy";
  // The Windows build is part of the same release but is never fetched.
  EXPECT_EQ(feed.assetRequests("2026.03.18", "yt-dlp.exe"), 0u);

  auto installedUpdate = updater->InstallUpdate();
  ASSERT_TRUE(installedUpdate) << installedUpdate.error().text();
  EXPECT_EQ(updater->GetStatus().State, "up_to_date");
  EXPECT_EQ(read(installed()), newBuild);
  EXPECT_EQ(mode(installed()), 0755u);
  EXPECT_FALSE(updater->HasStagedUpdate());
  // Installing leaves neither the staged file nor its record behind.
  EXPECT_EQ(entries(), std::vector<std::string>{"yt-dlp"});
  EXPECT_EQ(updater->GetCurrentVersion(), "2026.03.18");
  ASSERT_TRUE(logs->find("yt-dlp update installed"));
  EXPECT_EQ(logs->find("yt-dlp update installed")->text("path"), installed().string());
}

// The request goes to the stable feed only, since nightly builds have not been switched on.
TEST_F(UpdaterTest, feedRequestsIdentifyTheUpdater) {
  auto updater = makeUpdater();
  feed.publish(Feed::stable, fakes::typicalRelease("2026.03.18", newBuild));
  ASSERT_TRUE(updater->CheckForUpdate(base::Context::background()));
  auto requests = feed.http().requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].path, "/repos/yt-dlp/yt-dlp/releases/latest");
  EXPECT_EQ(requests[0].header("Accept"), "application/vnd.github.v3+json");
  EXPECT_EQ(requests[0].header("User-Agent"), "zentrisync-ytdlp-updater");
  EXPECT_EQ(feed.feedRequests(Feed::nightly), 0u);
}

TEST_F(UpdaterTest, aWrongChecksumLeavesNothingStaged) {
  auto updater = makeUpdater();
  fakes::FakeRelease release = fakes::typicalRelease("2026.03.18", newBuild);
  // Only the served bytes change. The checksum list still describes newBuild, so the digests
  // differ.
  release.assets[0].reply = Reply{.body = versionScript("tampered")};
  feed.publish(Feed::stable, release);

  auto downloaded = updater->DownloadUpdate(base::Context::background());
  ASSERT_FALSE(downloaded);
  EXPECT_TRUE(base::is(downloaded.error(), ErrSecurityCheckFailed));
  EXPECT_EQ(downloaded.error().text(),
            "security check failed - the downloaded file may be corrupted. Please try again");
  UpdaterStatus status = updater->GetStatus();
  EXPECT_EQ(status.State, "error");
  EXPECT_EQ(status.Error, downloaded.error().text());
  EXPECT_FALSE(updater->HasStagedUpdate());
  EXPECT_EQ(entries(), std::vector<std::string>{"yt-dlp"}) << "only the carried copy the version query wrote";
}

// Both leftovers are put in place before the updater is built, because its construction is what
// removes them. The folder ends up empty, which also shows that construction alone does not write
// the carried copy.
TEST_F(UpdaterTest, aKilledDownloadsTemporaryFileIsNotReadyAtTheNextStart) {
  fs::create_directories(folder);
  // Five bytes stand for a write cut short, once under the download's temporary prefix and once
  // under the name of a partial carried copy.
  dir.write("Zentrisync/" + std::string(kTempPrefix) + "a1b2c3", newBuild.substr(0, 5));
  dir.write("Zentrisync/yt-dlp.partial-0a1b2c3d4e5f", carried.substr(0, 5));
  auto updater = makeUpdater();
  EXPECT_TRUE(entries().empty());
  EXPECT_FALSE(updater->HasStagedUpdate());
  EXPECT_EQ(updater->GetStatus().State, "idle");
}

TEST_F(UpdaterTest, anInterruptedDownloadLeavesNoFileBehind) {
  auto updater = makeUpdater();
  fakes::FakeRelease release = fakes::typicalRelease("2026.03.18", newBuild);
  // The server sends 4 bytes and then holds the connection open. A DownloadedBytes of 4 therefore
  // tells the test that the download is in the middle of the body.
  release.assets[0].reply =
      Reply{.body = newBuild, .ending = Reply::Ending::stallInBody, .bodyBytesBeforeEnding = 4};
  feed.publish(Feed::stable, release);
  ASSERT_TRUE(updater->CheckForUpdate(base::Context::background()));

  auto [ctx, cancel] = base::withCancel(base::Context::background());
  // Written by the download thread and read only after join(), so it needs no lock.
  std::optional<base::Status> result;
  std::jthread downloader([&, ctx = ctx] { result = updater->DownloadUpdate(ctx); });
  CancelOnExit stopDownload{cancel};
  // Waiting for the 4 bytes ensures that the cancel interrupts a body transfer and not an earlier
  // step.
  ASSERT_TRUE(testing_support::waitFor([&] { return updater->GetStatus().DownloadedBytes == 4; }));
  EXPECT_EQ(updater->GetStatus().State, "downloading");
  // The temporary file must exist at this point, or its absence at the end would prove nothing.
  EXPECT_TRUE(
      std::ranges::any_of(entries(), [](const std::string& n) { return n.starts_with(kTempPrefix); }));
  cancel();
  downloader.join();

  ASSERT_FALSE(*result);
  EXPECT_TRUE(base::is(result->error(), base::ErrCanceled)) << result->error().text();
  EXPECT_EQ(updater->GetStatus().State, "error");
  // Only the carried copy is left, which the version query wrote.
  EXPECT_EQ(entries(), std::vector<std::string>{"yt-dlp"});
}

// The first download is held in mid-body while a second is asked for. The second call reports
// success without fetching anything.
TEST_F(UpdaterTest, aDownloadUnderWayMakesASecondOneReturnAtOnce) {
  auto updater = makeUpdater();
  fakes::FakeRelease release = fakes::typicalRelease("2026.03.18", newBuild);
  release.assets[0].reply =
      Reply{.body = newBuild, .ending = Reply::Ending::stallInBody, .bodyBytesBeforeEnding = 4};
  feed.publish(Feed::stable, release);
  ASSERT_TRUE(updater->CheckForUpdate(base::Context::background()));

  auto [ctx, cancel] = base::withCancel(base::Context::background());
  std::jthread first([&, ctx = ctx] { (void)updater->DownloadUpdate(ctx); });
  CancelOnExit stopDownload{cancel};
  ASSERT_TRUE(testing_support::waitFor([&] { return updater->GetStatus().DownloadedBytes == 4; }));
  // This runs on the test's own thread while the stall is still in place. If the call waited for
  // the first download, the release below would never be reached.
  EXPECT_TRUE(updater->DownloadUpdate(base::Context::background()));
  EXPECT_EQ(feed.assetRequests("2026.03.18", "yt-dlp_linux"), 1u);
  // Lets the server send the rest of the body, so the first download completes normally.
  feed.http().releaseStalls();
  first.join();
  EXPECT_EQ(updater->GetStatus().State, "ready");
}

// No CheckForUpdate comes before this, so the download has to look up the release itself, with a
// single feed request.
TEST_F(UpdaterTest, aDownloadWithoutAKnownReleaseChecksFirst) {
  auto updater = makeUpdater();
  feed.publish(Feed::stable, fakes::typicalRelease("2026.03.18", newBuild));
  ASSERT_TRUE(updater->DownloadUpdate(base::Context::background()));
  EXPECT_EQ(feed.feedRequests(Feed::stable), 1u);
  EXPECT_EQ(read(staged()), newBuild);
}

TEST_F(UpdaterTest, anUpdateAlreadyStagedIsNotDownloadedAgain) {
  auto updater = makeUpdater();
  stage(updater, fakes::typicalRelease("2026.03.18", newBuild));
  ASSERT_TRUE(updater->DownloadUpdate(base::Context::background()));
  // The one request belongs to stage(). Another download would make it two.
  EXPECT_EQ(feed.assetRequests("2026.03.18", "yt-dlp_linux"), 1u);
  EXPECT_EQ(updater->GetStatus().State, "ready");
}

TEST_F(UpdaterTest, progressTotalFallsBackToTheAssetSize) {
  auto updater = makeUpdater();
  fakes::FakeRelease release = fakes::typicalRelease("2026.03.18", newBuild);
  // A chunked reply carries no Content-Length, so the total has to come from the size the feed
  // declares for the asset.
  release.assets[0].reply = Reply{.body = newBuild, .chunked = true};
  feed.publish(Feed::stable, release);
  std::vector<int64_t> totals;
  ASSERT_TRUE(updater->DownloadUpdate(base::Context::background(),
                                      [&](int64_t, int64_t total) { totals.push_back(total); }));
  ASSERT_FALSE(totals.empty());
  EXPECT_TRUE(
      std::ranges::all_of(totals, [&](int64_t t) { return t == static_cast<int64_t>(newBuild.size()); }));
}

// With neither a Content-Length nor a declared size there is nothing to take a percentage of.
// Progress therefore reads 0 during the transfer and jumps to 100 on success.
TEST_F(UpdaterTest, withNoTotalKnownProgressStaysAtZeroUntilSuccess) {
  auto updater = makeUpdater();
  fakes::FakeRelease release = fakes::typicalRelease("2026.03.18", newBuild);
  release.assets[0].reply = Reply{.body = newBuild, .chunked = true};
  release.assets[0].declaredSize = 0;
  feed.publish(Feed::stable, release);
  std::vector<int> percents;
  // The callback calls back into the updater. Reporting progress while holding a plain mutex that
  // GetStatus also takes would deadlock here.
  ASSERT_TRUE(updater->DownloadUpdate(base::Context::background(), [&](int64_t, int64_t) {
    percents.push_back(updater->GetStatus().DownloadProgress);
  }));
  EXPECT_TRUE(std::ranges::all_of(percents, [](int p) { return p == 0; }));
  EXPECT_EQ(updater->GetStatus().DownloadProgress, 100);
}

struct DownloadFailure {
  std::string name;
  // Spoils an otherwise good release before it is published.
  std::function<void(fakes::FakeRelease&)> change;
  // The exact text expected both from DownloadUpdate and in the status.
  std::string error;
};

void PrintTo(const DownloadFailure& f, std::ostream* out) { *out << f.name; }

// The parameter interface is mixed in on its own because UpdaterTest already is a test fixture.
// TestWithParam would bring in a second ::testing::Test base.
class UpdaterDownloadFailureTest : public UpdaterTest,
                                   public ::testing::WithParamInterface<DownloadFailure> {};

TEST_P(UpdaterDownloadFailureTest, isReturnedAndRecordedWithNothingStaged) {
  auto updater = makeUpdater();
  fakes::FakeRelease release = fakes::typicalRelease("2026.03.18", newBuild);
  GetParam().change(release);
  feed.publish(Feed::stable, release);
  // The check succeeds for every row, so the failure that follows belongs to the download.
  ASSERT_TRUE(updater->CheckForUpdate(base::Context::background()));

  auto downloaded = updater->DownloadUpdate(base::Context::background());
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().text(), GetParam().error);
  EXPECT_EQ(updater->GetStatus().State, "error");
  EXPECT_EQ(updater->GetStatus().Error, GetParam().error);
  EXPECT_FALSE(updater->HasStagedUpdate());
  EXPECT_EQ(entries(), std::vector<std::string>{"yt-dlp"});
}

// The rows rely on the order of the assets in typicalRelease: the Linux build comes first and the
// checksum list last. Erasing the first leaves no asset for this platform, while dropping the last
// leaves nothing to verify against. A list that names only assets[1] is readable but has no entry
// for yt-dlp_linux, which gets its own message. The last row uses a host that is not loopback, so
// it is refused even though these options let plain http through for loopback.
INSTANTIATE_TEST_SUITE_P(
    Releases, UpdaterDownloadFailureTest,
    ::testing::Values(
        DownloadFailure{"onlyAWindowsBuild", [](auto& r) { r.assets.erase(r.assets.begin()); },
                        "no suitable asset found for linux/amd64"},
        DownloadFailure{
            "noChecksumList", [](auto& r) { r.assets.pop_back(); },
            "couldn't verify download security: checksum asset not found. Please check your internet "
            "connection"},
        DownloadFailure{"checksumListUnavailable",
                        [](auto& r) { r.assets.back().reply = Reply{.status = 502}; },
                        "couldn't verify download security: checksum download failed with status 502. Please "
                        "check your internet connection"},
        DownloadFailure{"assetMissingFromTheList",
                        [](auto& r) { r.assets.back().content = fakes::checksumList({r.assets[1]}); },
                        "security verification unavailable for yt-dlp_linux. The release may be incomplete - "
                        "please try again later"},
        DownloadFailure{"assetNotServed", [](auto& r) { r.assets[0].reply = Reply{.status = 404}; },
                        "download failed with status 404"},
        DownloadFailure{"assetOverPlainHttp",
                        [](auto& r) { r.assets[0].address = "http://downloads.example/yt-dlp_linux"; },
                        "refusing insecure download (GET http://downloads.example/yt-dlp_linux): only https "
                        "addresses are accepted"}),
    [](const auto& info) { return info.param.name; });

// The error speaks of verification because the checksum list is fetched before the executable. Its
// refusal ends the download, and neither file is requested.
TEST_F(UpdaterTest, plainHttpFromLoopbackIsRefusedUnlessAllowed) {
  UpdaterOptions strict = options();
  strict.allowLoopbackHttp = false;
  auto updater = makeUpdater(strict);
  feed.publish(Feed::stable, fakes::typicalRelease("2026.03.18", newBuild));
  auto downloaded = updater->DownloadUpdate(base::Context::background());
  ASSERT_FALSE(downloaded);
  EXPECT_TRUE(
      downloaded.error().text().starts_with("couldn't verify download security: refusing insecure download"))
      << downloaded.error().text();
  EXPECT_EQ(feed.assetRequests("2026.03.18", "SHA2-256SUMS"), 0u);
  EXPECT_EQ(feed.assetRequests("2026.03.18", "yt-dlp_linux"), 0u);
}

}  // namespace
}  // namespace ytdlpupdate
