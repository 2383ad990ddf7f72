/*
 * Checks how the downloader fetches a video's metadata and reads it back, with a scripted fake
 * playing yt-dlp and a clock that the test moves. A test queues the fake's runs and calls
 * GetMetadata, then looks at the returned path or error, the recorded arguments and the captured
 * log. Fetches that should go through retry waits run on a second thread, because they block until
 * the test moves the clock. The others are called directly.
 */
#include <gtest/gtest.h>

#include <future>

#include "downloader/youtube_ids.h"
#include "downloader/ytdlp_error.h"
#include "downloader/ytdlp_run_fixture.h"

namespace downloader {
namespace {

namespace fs = std::filesystem;

using fakes::err;
using std::chrono_literals::operator""s;

using Args = std::vector<std::string>;

const fakes::Json kInfo = {
    {"id", "abc"}, {"title", "A title"}, {"duration", 61}, {"upload_date", "20240102"}};

constexpr const char* kTransient = "ERROR: [youtube] abc: HTTP Error 503: Service Unavailable";
// Pairs with the 503 above: that one is retried after a wait, while this one ends the fetch at the
// first attempt.
constexpr const char* kMembersOnly =
    "ERROR: [youtube] abc: Join this channel to get access to members-only content like this video";

class MetadataFetchTest : public YtDlpRunTest {
 protected:
  // Each fetch here runs under this context or one derived from it, so the 20 s limit applies to
  // the cancel test too.
  base::CancelableContext guard = base::withTimeout(base::Context::background(), 20s);

  // GetMetadata on a thread of its own, so the test can move the clock.
  std::future<base::Result<std::string>> fetchAsync(const base::Context& ctx, std::string videoID = "abc") {
    // The async policy is required: a deferred call would start only in get(), and passWaits would
    // look for timers that no fetch had set. The lambda copies the context and the id but uses the
    // fixture through this, so the fetch has to end before the fixture goes.
    return std::async(std::launch::async, [this, ctx, videoID] {
      return downloader->GetMetadata(ctx, videoID, {WithPathPrefix("UC1")});
    });
  }

  fs::path workDir() const { return dir.path() / "downloads"; }

  std::vector<std::string> backoffs() const {
    std::vector<std::string> found;
    // One entry for each logged retry, in the order found, so an empty list means that no retry
    // was announced.
    for (const auto& r : capture->findAll("retrying metadata download after error")) {
      found.push_back(r.text("backoff_seconds"));
    }
    return found;
  }
};

TEST_F(MetadataFetchTest, commandLineAndReturnedPath) {
  auto withDeno =
      *New(assets::NewBinary(fake.executable()), workDir().string(),
           {WithLogger(base::log::Logger(capture)), WithDenoRuntime(assets::NewBinary("/opt/deno"))});
  fake.add({.steps = {fakes::writeInfoJson(kInfo)}});
  auto path = withDeno->GetMetadata(guard.ctx, "abc", {WithPathPrefix("UC1")});
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(*path, "UC1/abc/abc.info.json");
  // The whole list is compared, so an added, dropped or moved argument fails. The output path ends
  // in "abc" without an extension; yt-dlp adds ".info.json", which gives the returned path, itself
  // relative to the downloads folder.
  EXPECT_EQ(fake.invocations().at(0).args,
            (Args{"--ignore-config", "--skip-download", "--write-info-json", "-o",
                  (workDir() / "UC1" / "abc" / "abc").string(), "--match-filter",
                  "availability != premium_only & availability != subscriber_only", "--js-runtimes",
                  "deno:/opt/deno", "https://www.youtube.com/watch?v=abc"}));
  auto metadata = withDeno->ParseMetadata(*path);
  ASSERT_TRUE(metadata) << metadata.error().text();
  EXPECT_EQ(metadata->Title, "A title");
  EXPECT_EQ(metadata->Duration, 61);
  auto started = capture->find("downloading metadata");
  ASSERT_TRUE(started);
  EXPECT_EQ(started->text("video_id"), "abc");
  EXPECT_EQ(started->text("of"), "3");
}

TEST_F(MetadataFetchTest, cookiesAndTheWatchHostFollowTheSettings) {
  auto local = *New(assets::NewBinary(fake.executable()), workDir().string(),
                    {WithLogger(base::log::Logger(capture)), WithYouTubeWebHost("http://127.0.0.1:9")});
  ASSERT_TRUE(local->SetCookiesBrowser("chrome"));
  fake.add({.steps = {fakes::writeInfoJson(kInfo)}});
  ASSERT_TRUE(local->GetMetadata(guard.ctx, "abc", {WithoutCookies(), withFormatFilter(FormatFilter480p)}));
  Args args = fake.invocations().at(0).args;
  // Only the path prefix of the per-call options matters here.
  EXPECT_EQ(Args(args.begin() + 5, args.begin() + 7), (Args{"--cookies-from-browser", "chrome"}));
  // Index 4 is the value after "-o", behind the three switches. With no path prefix the video's
  // folder sits directly below the downloads folder.
  EXPECT_EQ(args.at(4), (workDir() / "abc" / "abc").string());
  EXPECT_EQ(args.back(), "http://127.0.0.1:9/watch?v=abc");
}

TEST_F(MetadataFetchTest, twoTransientFailuresWaitFiveAndThirtySecondsAndTheThirdAttemptSucceeds) {
  // The first entry answers two runs and the next one the third, so the fetch succeeds on its last
  // permitted attempt.
  fake.add({.times = 2, .steps = {err(kTransient)}, .exit = 1});
  fake.add({.steps = {fakes::writeInfoJson(kInfo)}});
  auto fetched = fetchAsync(guard.ctx);
  // Has to come before get(): the fetch cannot finish until both waits have been moved past, so
  // the other order would block.
  passWaits({5s, 30s});
  auto path = fetched.get();
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_TRUE(fs::exists(workDir() / "UC1" / "abc" / "abc.info.json"));
  EXPECT_EQ(fake.invocations().size(), 3u);
  EXPECT_EQ(backoffs(), (std::vector<std::string>{"5", "30"}));
  EXPECT_EQ(capture->findAll("downloading metadata").back().text("attempt"), "3");
}

TEST_F(MetadataFetchTest, threeNonFatalFailuresReturnTheThird) {
  fake.add({.times = 2, .steps = {err(kTransient)}, .exit = 1});
  // Private is not fatal: it is retried like any other failure.
  fake.add({.steps = {err("ERROR: [youtube] abc: Private video. Sign in if you've been granted access")},
            .exit = 1});
  auto fetched = fetchAsync(guard.ctx);
  passWaits({5s, 30s});
  auto path = fetched.get();
  ASSERT_FALSE(path);
  // The third error differs from the first two, which shows that the last failure is returned and
  // not the first.
  EXPECT_TRUE(path.error().sameAs(ErrPrivateVideo)) << path.error().text();
  EXPECT_EQ(fake.invocations().size(), 3u);
  // Three attempts have two waits between them; none may follow the last.
  EXPECT_EQ(clock.pendingTimers(), 0u);
  EXPECT_EQ(capture->find("exhausted metadata download attempts")->text("attempt"), "3");
}

TEST_F(MetadataFetchTest, aMembersOnlyFailureReturnsAfterOneAttemptWithoutWaiting) {
  fake.add({.steps = {err(kMembersOnly)}, .exit = 1});
  // Called on the test's own thread, where nobody could move the clock if a wait began.
  auto path = downloader->GetMetadata(guard.ctx, "abc", {WithPathPrefix("UC1")});
  ASSERT_FALSE(path);
  EXPECT_TRUE(base::is(path.error(), ErrMembersOnly));
  EXPECT_EQ(fake.invocations().size(), 1u);
  EXPECT_EQ(clock.pendingTimers(), 0u);
  EXPECT_TRUE(capture->find("fatal metadata download error"));
  EXPECT_TRUE(backoffs().empty());
}

// yt-dlp tells of a video its match filter refuses only on standard output,
// and exits 0 without writing the file.
TEST_F(MetadataFetchTest, aFilterRejectionIsAFatalClassifiedFailureEvenBesideAnOldFile) {
  // The file left from before is complete metadata, so a check for its existence alone would take
  // the refused run for a success.
  dir.write("downloads/UC1/abc/abc.info.json", kInfo.dump());
  fake.add({.steps = {fakes::out("[youtube] abc: Downloading webpage"), fakes::filterRejection("A title")}});
  auto path = downloader->GetMetadata(guard.ctx, "abc", {WithPathPrefix("UC1")});
  ASSERT_FALSE(path);
  expectFilterRejection(path.error(), kMetadataMatchFilter);
  EXPECT_EQ(fake.invocations().size(), 1u);
  EXPECT_TRUE(backoffs().empty());
}

TEST_F(MetadataFetchTest, aRunThatWritesNoFileFailsAndIsRetried) {
  fake.add({.steps = {fakes::out("[youtube] abc: Downloading webpage")}});
  auto fetched = fetchAsync(guard.ctx);
  passWaits({5s, 30s});
  auto path = fetched.get();
  ASSERT_FALSE(path);
  // Exit status 0 is not enough: the attempt counts as failed while the file is absent. Unlike a
  // filter rejection, this is tried again, up to the third attempt.
  EXPECT_EQ(path.error().text(), "yt-dlp wrote no metadata file UC1/abc/abc.info.json");
  EXPECT_EQ(fake.invocations().size(), 3u);
}

TEST_F(MetadataFetchTest, theStopSignalEndsAWait) {
  fake.add({.steps = {err(kTransient)}, .exit = 1});
  auto scope = base::withCancel(guard.ctx);
  auto fetched = fetchAsync(scope.ctx);
  // Waiting for the timer makes sure the cancel lands in the backoff and not while yt-dlp is still
  // running.
  ASSERT_TRUE(clock.waitForTimers(1));
  scope.cancel();
  auto path = fetched.get();
  ASSERT_FALSE(path);
  // The cancellation is reported, not the 503 that led to the wait.
  EXPECT_TRUE(path.error().sameAs(base::ErrCanceled)) << path.error().text();
  EXPECT_EQ(fake.invocations().size(), 1u);
}

TEST_F(MetadataFetchTest, aFolderThatCannotBeCreatedEndsTheFetchBeforeYtDlpRuns) {
  // A regular file takes the place of the channel folder, so the video's folder cannot be made
  // below it. The expected message names the component in the way, "UC1", and not the deeper
  // "abc".
  dir.write("downloads/UC1", "a file where the channel folder belongs");
  auto path = downloader->GetMetadata(guard.ctx, "abc", {WithPathPrefix("UC1")});
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().text(),
            "cannot create path: mkdir " + (workDir() / "UC1").string() + ": not a directory");
  EXPECT_TRUE(fake.invocations().empty());
}

TEST_F(MetadataFetchTest, idsThatAreNoYouTubeIdsNeverBecomeFoldersOrArguments) {
  // Covers a climb to the parent, a separator inside the id, an empty id and a bare "..", each of
  // which would change the folder if joined to a path.
  for (const std::string id : {"../abc", "abc/def", "", ".."}) {
    auto path = downloader->GetMetadata(guard.ctx, id, {WithPathPrefix("UC1")});
    ASSERT_FALSE(path) << id;
    EXPECT_TRUE(base::is(path.error(), ErrInvalidVideoID)) << id;
  }
  auto prefix = downloader->GetMetadata(guard.ctx, "abc", {WithPathPrefix("../UC1")});
  ASSERT_FALSE(prefix);
  EXPECT_TRUE(base::is(prefix.error(), ErrInvalidChannelID));
  EXPECT_TRUE(fake.invocations().empty());
  // Not even the downloads folder exists, so the ids are checked before anything is created on
  // disk.
  EXPECT_FALSE(fs::exists(workDir()));
}

TEST_F(MetadataFetchTest, aPercentInTheDownloadsFolderDoesNotMoveTheFile) {
  // The folder name holds text that yt-dlp would expand as a template field, turning "%(id)s" into
  // the video's id.
  fs::path odd = dir.path() / "dl 100%(id)s";
  auto local =
      *New(assets::NewBinary(fake.executable()), odd.string(), {WithLogger(base::log::Logger(capture))});
  fake.add({.steps = {fakes::writeInfoJson(kInfo)}});
  auto path = local->GetMetadata(guard.ctx, "abc", {WithPathPrefix("UC1")});
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_TRUE(fs::exists(odd / "UC1" / "abc" / "abc.info.json"));
  // The value of "-o" is a template, where "%%" stands for one percent sign. So "dl 100%(id)s" is
  // passed as "dl 100%%(id)s", and the file still lands in the folder with the single percent.
  EXPECT_EQ(fake.invocations().at(0).args.at(4),
            (dir.path() / "dl 100%%(id)s" / "UC1" / "abc" / "abc").string());
  EXPECT_TRUE(local->ParseMetadata(*path));
}

TEST_F(MetadataFetchTest, parseFailsForAMissingOrUndecodableFile) {
  auto missing = downloader->ParseMetadata("UC1/none/none.info.json");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("no such file or directory"), std::string::npos);
  // Well-formed JSON, but the duration is a string where kInfo has a number.
  dir.write("downloads/UC1/abc/abc.info.json", R"({"duration": "12"})");
  EXPECT_FALSE(downloader->ParseMetadata("UC1/abc/abc.info.json"));
}

}  // namespace
}  // namespace downloader
