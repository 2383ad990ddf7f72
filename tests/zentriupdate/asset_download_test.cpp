/*
 * Runs AssetHandler::Download against a local release feed and checks what reaches the staging
 * folder, the progress callback and the log. A test publishes a release, possibly altered, reads
 * it back through the real feed client and hands it to a handler built for that call. The failure
 * cases check that no file stays in staging, or that the asset was not even requested. The feed,
 * the log capture and the progress list are shared by the calls within one test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/log/capturing_handler.h"
#include "fakes/release_feed_fake.h"
#include "support/temp_dir.h"
#include "updater/updater.h"
#include "zentriupdate/asset_handler.h"

namespace zentriupdate {
namespace {

namespace fs = std::filesystem;
using fakes::Reply;

constexpr std::string_view kAsset = "zentrisync-desktop_linux_amd64.tar.gz";
// 307200 bytes, so a connection cut after 1000 bytes is clearly an incomplete transfer.
const std::string kContent(300 * 1024, 'p');

class DownloadTest : public ::testing::Test {
 protected:
  // The mode that create_directory gives depends on the umask, so 0700 is set explicitly; the
  // first test checks that it is still 0700 after a download.
  void SetUp() override {
    fs::create_directory(staging);
    fs::permissions(staging, fs::perms::owner_all);
  }

  // Publishes 1.2.0 with `release` adjusted by the test, and returns it as
  // the feed reports it.
  updater::Release publish(std::function<void(fakes::FakeRelease&)> adjust = {}) {
    fakes::FakeRelease release = fakes::programRelease("v1.2.0", std::string(kAsset), kContent);
    // The adjustment must come before addRelease so that the feed serves the altered release. The
    // tests rely on assets[0] being the program and assets[1] the checksum file.
    if (adjust) adjust(release);
    feed.addRelease(release);
    auto latest = feedUpdater.GetLatestRelease(base::Context::background());
    EXPECT_TRUE(latest) << latest.error().text();
    return *latest;
  }

  // Builds a new handler for each call, but `progress` belongs to the fixture and keeps growing
  // over several downloads in one test.
  base::Result<fs::path> download(const updater::Release& release, bool allowLoopbackHttp = true) {
    AssetHandler handler(
        &feedUpdater, [this](int64_t received, int64_t total) { progress.emplace_back(received, total); },
        AssetHandlerOptions{
            .folder = staging, .allowLoopbackHttp = allowLoopbackHttp, .logger = base::log::Logger(capture)});
    return handler.Download(base::Context::background(), release);
  }

  // The order is whatever the directory gives, which is enough while the tests expect one file or
  // none.
  std::vector<std::string> stagingEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(staging))
      names.push_back(entry.path().filename().string());
    return names;
  }

  fakes::ReleaseFeedFake feed;
  std::shared_ptr<base::log::CapturingHandler> capture = std::make_shared<base::log::CapturingHandler>();
  // Its initialiser uses `feed` and `capture`, so both must stay declared above it. The current
  // version 1.0.0 is below the published 1.2.0.
  updater::Updater feedUpdater = *updater::Updater::NewUpdater(
      fakes::kProgramOwner, fakes::kProgramRepository, "1.0.0", false,
      updater::UpdaterOptions{
          .apiBase = feed.apiBase(), .logger = base::log::Logger(capture), .allowLoopbackHttp = true});
  testing_support::TempDir root;
  // Built from `root`, which must be declared first; SetUp creates the folder itself.
  fs::path staging = root / "staging";
  std::vector<std::pair<int64_t, int64_t>> progress;
};

TEST_F(DownloadTest, aMatchingDigestLeavesOneFileInThePrivateFolder) {
  updater::Release release = publish();
  auto downloaded = download(release);
  ASSERT_TRUE(downloaded) << downloaded.error().text();

  EXPECT_EQ(downloaded->parent_path(), staging);
  EXPECT_TRUE(downloaded->filename().string().starts_with("zentriupdate-download-"));
  // One single entry means that no partial or temporary file is left beside the finished download.
  EXPECT_EQ(stagingEntries(), std::vector<std::string>{downloaded->filename().string()});
  EXPECT_EQ(fakes::sha256Hex(testing_support::TempDir::read(*downloaded)), fakes::sha256Hex(kContent));
  struct stat info {};
  ASSERT_EQ(::stat(staging.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  const auto size = static_cast<int64_t>(kContent.size());
  // At least two reports are needed: one with 0 bytes received at the start and one with the full
  // size at the end.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), std::make_pair(int64_t{0}, size));
  EXPECT_EQ(progress.back(), std::make_pair(size, size));
  // Pairs compare by their first member first, so a sorted list proves that the received count
  // never goes back.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(capture->find("download size")->text("bytes"), std::to_string(size));
  EXPECT_TRUE(capture->find("checksum validation passed"));
}

TEST_F(DownloadTest, aWrongDigestLeavesNoFile) {
  updater::Release release = publish([](fakes::FakeRelease& r) {
    // Keeps the checksum file well formed, with digest, two spaces, name and newline, but with the
    // digest of other content. The download therefore fails at the comparison and not while the
    // file is parsed.
    r.assets[1].content = fakes::sha256Hex("something else") + "  " + std::string(kAsset) + "\n";
  });
  auto downloaded = download(release);
  ASSERT_FALSE(downloaded);
  const std::string& text = downloaded.error().text();
  EXPECT_TRUE(
      text.starts_with("security check failed - the downloaded file doesn't match the expected "
                       "checksum. This could indicate a corrupted download or a security issue. "
                       "Please try again: checksum mismatch for " +
                       std::string(kAsset) + ": expected " + fakes::sha256Hex("something else") + ", got " +
                       fakes::sha256Hex(kContent)))
      << text;
  EXPECT_TRUE(stagingEntries().empty());
}

TEST_F(DownloadTest, withoutAnyChecksumTheAssetIsNeverRequested) {
  // Dropping assets[1] takes the checksum file out of the release, and the 404 below closes the
  // direct path to checksum.txt as well, so no source for a digest remains.
  updater::Release release = publish([](fakes::FakeRelease& r) { r.assets.resize(1); });
  feed.http().on("GET", "/download/v1.2.0/checksum.txt", Reply{.status = 404});
  auto downloaded = download(release);
  ASSERT_FALSE(downloaded);
  EXPECT_TRUE(downloaded.error().text().starts_with(
      "failed to fetch checksums for security verification: failed to fetch checksums (sidecar "))
      << downloaded.error().text();
  EXPECT_TRUE(downloaded.error().text().ends_with(". Please check your internet connection and try again"));
  // Zero requests show that the checksum is fetched before the asset, so a release that can't be
  // verified costs no download.
  EXPECT_EQ(feed.assetRequests("v1.2.0", kAsset), 0u);
  EXPECT_TRUE(progress.empty());
  EXPECT_TRUE(stagingEntries().empty());
}

TEST_F(DownloadTest, withoutAnAnnouncedLengthTheTotalIsMinusOneThroughout) {
  // A chunked reply carries no Content-Length, so the handler can't know the total in advance and
  // reports -1, while the received count still ends at the full 307200 bytes.
  updater::Release release =
      publish([](fakes::FakeRelease& r) { r.assets[0].reply = Reply{.body = kContent, .chunked = true}; });
  auto downloaded = download(release);
  ASSERT_TRUE(downloaded) << downloaded.error().text();
  ASSERT_FALSE(progress.empty());
  for (const auto& [received, total] : progress) EXPECT_EQ(total, -1);
  EXPECT_EQ(progress.back().first, static_cast<int64_t>(kContent.size()));
}

// Covers two kinds of failure: a server that answers with an error status, and a connection that
// drops after 1000 body bytes, when part of the file may already have been written.
TEST_F(DownloadTest, aFailedTransferLeavesNoFile) {
  updater::Release release = publish([](fakes::FakeRelease& r) { r.assets[0].reply = Reply{.status = 500}; });
  auto downloaded = download(release);
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().text(), "download failed with status: 500");
  EXPECT_TRUE(stagingEntries().empty());

  release = publish([](fakes::FakeRelease& r) {
    r.assets[0].reply =
        Reply{.body = kContent, .ending = Reply::Ending::dropInBody, .bodyBytesBeforeEnding = 1000};
  });
  downloaded = download(release);
  ASSERT_FALSE(downloaded);
  EXPECT_TRUE(downloaded.error().text().starts_with("failed to download asset: "))
      << downloaded.error().text();
  EXPECT_TRUE(stagingEntries().empty());
}

TEST_F(DownloadTest, anAssetOverPlainHttpIsRefusedUnasked) {
  updater::Release release = publish();
  // The feed's asset address is plain HTTP, so without the loopback exception the handler has to
  // refuse it before sending a request.
  auto downloaded = download(release, /*allowLoopbackHttp=*/false);
  ASSERT_FALSE(downloaded);
  EXPECT_NE(downloaded.error().text().find("only https addresses are accepted"), std::string::npos);
  EXPECT_EQ(feed.assetRequests("v1.2.0", kAsset), 0u);

  // Clears the address in the local copy alone. Loopback HTTP is allowed again here, so the
  // missing address is the sole reason for the error.
  release.AssetURL.clear();
  downloaded = download(release);
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().text(), "no asset URL found for this platform");
}

}  // namespace
}  // namespace zentriupdate
