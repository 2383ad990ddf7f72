/*
 * Builds engines from lists of options and checks what construction accepts, which defaults it
 * fills in, and how database access and shutdown behave afterwards. Options are applied in order
 * and the first error ends construction, while a missing required setting is reported in a fixed
 * order. A dynamic engine runs a pool resizer on a thread of its own, so tests wait for its log
 * line before relying on it. Stopping the engine also ends its database calls.
 */
#include "library/engine/library.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine_fixture.h"
#include "library/db/video_status.h"
#include "library/intake/vessor_service.h"
#include "support/wait_for.h"

namespace library {
namespace {

using namespace std::chrono_literals;
using testing_support::waitFor;

// Linux lists one entry per thread of the process in this folder, so the distance between the
// iterators is the current thread count.
size_t threadsOfThisProcess() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                           std::filesystem::directory_iterator()));
}

TEST_F(EngineTest, newWithoutOptionsFailsWithTheFirstRequiredSettingAndStartsNothing) {
  base::realClock();  // its own thread, started once for the process
  // Counted after the clock's thread exists; if the engine were the first to start it, the count
  // would rise by one for a reason that has nothing to do with this test.
  size_t before = threadsOfThisProcess();
  auto built = New(dir_.path().string(), db_, {});
  ASSERT_FALSE(built.has_value());
  EXPECT_TRUE(base::is(built.error(), ErrTusServerRequired));
  EXPECT_EQ(built.error().text(), "tus server is required");
  EXPECT_EQ(threadsOfThisProcess(), before);
}

// Each case names the options that are left in, by their index. Four cases drop one setting and
// expect its own error. The last keeps only the downloader, so three are missing and the one
// checked first is reported.
TEST_F(EngineTest, requiredSettingsAreCheckedInOrder) {
  auto all = requiredOptions();  // tus, iapi, vessor, downloader, clock, logger
  struct Case {
    std::vector<size_t> left;
    base::Error expected;
  };
  const std::vector<Case> cases = {
      {{1, 2, 3}, ErrTusServerRequired},    {{0, 2, 3}, ErrIAPIServerRequired},
      {{0, 1, 3}, ErrVessorServerRequired}, {{0, 1, 2}, ErrDownloaderRequired},
      {{3}, ErrTusServerRequired},
  };
  for (const Case& c : cases) {
    // Clock and logger are always given, so the check of the log after the loop sees whatever a
    // refused engine would have written.
    std::vector<LibraryOption> options = {all[4], all[5]};
    for (size_t i : c.left) options.push_back(all[i]);
    auto built = New(dir_.path().string(), db_, options);
    ASSERT_FALSE(built.has_value()) << c.expected.text();
    EXPECT_TRUE(base::is(built.error(), c.expected)) << built.error().text();
  }
  EXPECT_FALSE(logs_->find("pool resizer started").has_value()) << "no refused engine started its resizer";
}

// The total of four workers is split evenly. The resize interval is logged as 0, meaning not set,
// while the resizer itself reports the 60 seconds it falls back to.
TEST_F(EngineTest, withoutConcurrencySettingsItRunsDynamicWithTwoAndTwoSlots) {
  Library& lib = build();
  EXPECT_EQ(GetSize(lib.getDownloadRateLimiter()), 2);
  EXPECT_EQ(GetSize(lib.getUploadRateLimiter()), 2);
  auto initialized = logs_->find("initialized dynamic concurrency");
  ASSERT_TRUE(initialized.has_value());
  EXPECT_EQ(initialized->text("max_total_workers"), "4");
  EXPECT_EQ(initialized->text("resize_interval_sec"), "0");
  // The resizer logs from its own thread, so the line may appear only after construction has
  // returned.
  ASSERT_TRUE(waitFor([&] { return logs_->find("pool resizer started").has_value(); }));
  EXPECT_EQ(logs_->find("pool resizer started")->text("check_interval_sec"), "60");
  EXPECT_EQ(lib.getMetadataRateLimiter()->GetCurrentWorkers(), 3);
  EXPECT_TRUE(logs_->find("zentri client initialized").has_value());

  const TimeoutOptions& t = lib.getTimeouts();
  EXPECT_EQ(t.YoutubeAPI, 120s);
  EXPECT_EQ(t.DB, 30s);
  EXPECT_EQ(t.Upload, 21600s);
  EXPECT_EQ(t.IAPI, 30s);
  EXPECT_EQ(lib.getDefaultSyncTabs(), "all");
}

TEST_F(EngineTest, concurrencyOptionsSetTheSlotsOrFail) {
  struct Case {
    ConcurrencySettings settings;
    std::optional<base::Error> err;
    int downloads, uploads;
  };
  // In dynamic mode downloads get half of the total, rounded down, and uploads the rest: 3 gives 1
  // and 2, 5 gives 2 and 3. A total of 1 cannot give both a slot and is refused. The mode is
  // compared with its case, so "Dynamic" is unknown. Separate mode takes the two numbers as they
  // are and refuses zero downloads.
  const std::vector<Case> cases = {
      {{"Dynamic", 0, 0, 6, 60}, ErrInvalidConcurrencyMode, 0, 0},
      {{"dynamic", 0, 0, 1, 60}, ErrDynamicMaxTotalTooSmall, 0, 0},
      {{"separate", 0, 0, 0, 0}, ErrDownloadsConcurrencyTooSmall, 0, 0},
      {{"dynamic", 0, 0, 3, 0}, std::nullopt, 1, 2},
      {{"dynamic", 0, 0, 5, 0}, std::nullopt, 2, 3},
      {{"separate", 2, 4, 0, 0}, std::nullopt, 2, 4},
  };
  for (const Case& c : cases) {
    auto options = requiredOptions();
    options.push_back(WithConcurrency(c.settings));
    auto built = New(dir_.path().string(), db_, options);
    if (c.err) {
      ASSERT_FALSE(built.has_value()) << c.settings.Mode;
      EXPECT_TRUE(base::is(built.error(), *c.err)) << built.error().text();
      continue;
    }
    ASSERT_TRUE(built.has_value()) << built.error().text();
    EXPECT_EQ(GetSize((*built)->getDownloadRateLimiter()), c.downloads) << c.settings.MaxTotal;
    EXPECT_EQ(GetSize((*built)->getUploadRateLimiter()), c.uploads) << c.settings.MaxTotal;
    (*built)->Shutdown();
  }
  EXPECT_TRUE(logs_->find("initialized separate concurrency").has_value());
}

// Two options are invalid, one at each end of the list. The error has to be the one for zero
// uploads, from the option put in front, and not the one for the unknown mode at the end.
TEST_F(EngineTest, theFirstFailingOptionEndsConstruction) {
  auto options = requiredOptions();
  options.insert(options.begin(), WithConcurrency({"separate", 1, 0, 0, 0}));
  options.push_back(WithConcurrency({"bogus", 0, 0, 0, 0}));
  auto built = New(dir_.path().string(), db_, options);
  ASSERT_FALSE(built.has_value());
  EXPECT_TRUE(base::is(built.error(), ErrUploadsConcurrencyTooSmall));
}

// The version is given after the server on purpose: it has to reach an adapter that an earlier
// option has already created.
TEST_F(EngineTest, settingsOptionsStoreWhatTheyAreGiven) {
  Library& lib = build({WithVessorServer("http://127.0.0.1:9/v2"), WithAppVersion("0.9.1"),
                        WithDefaultSyncTabs(" VIDEOS_ONLY "), WithDBTimeout(5s), WithUploadTimeout(1h)});
  ASSERT_NE(lib.getVessorService(), nullptr);
  EXPECT_EQ(lib.getVessorService()->server(), "http://127.0.0.1:9/v2");
  EXPECT_EQ(lib.getVessorService()->appVersion(), "0.9.1") << "the later version reaches the earlier adapter";
  EXPECT_EQ(lib.getDefaultSyncTabs(), " VIDEOS_ONLY ") << "stored without normalising";
  EXPECT_EQ(lib.getTimeouts().DB, 5s);
  EXPECT_EQ(lib.getTimeouts().Upload, 1h);

  // An empty value is the exception to storing as given: it leaves the default in place.
  auto empty = requiredOptions();
  empty.push_back(WithDefaultSyncTabs(""));
  auto other = New(dir_.path().string(), db_, empty);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ((*other)->getDefaultSyncTabs(), "all");
}

// The insert succeeds before the callback fails, which the error text proves, as a failed insert
// would return its own error. The empty table therefore shows a rollback. The second run does the
// same insert without the failure and must leave one row.
TEST_F(EngineTest, aFailedTransactionChangesNothing) {
  Library& lib = build();
  auto done = lib.withTx([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto added = q.AddChannel(ctx, {"title", "UC_tx", "token", "", "all"});
    if (!added) return base::fail(added.error());
    return base::fail("second step failed");
  });
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().text(), "second step failed");
  EXPECT_EQ(scalar<int64_t>("SELECT COUNT(*) FROM channels"), 0);

  auto committed = lib.withTx([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto added = q.AddChannel(ctx, {"title", "UC_tx", "token", "", "all"});
    if (!added) return base::fail(added.error());
    return base::ok();
  });
  ASSERT_TRUE(committed.has_value()) << committed.error().text();
  EXPECT_EQ(scalar<int64_t>("SELECT COUNT(*) FROM channels"), 1);
}

// Stopping cancels the context that database calls run under, so late work cannot write a
// misleading failure. The row stays at uploading, a status that the next start moves back to
// downloaded.
TEST_F(EngineTest, databaseCallsFailOnceTheEngineStopped) {
  Library& lib = build();
  auto channel = addChannel("UC_stop");
  auto video = addVideo(channel.ID, "vid_stop");
  setStatus(video.ID, db::kStatusUploading);
  lib.StopProcessing();
  auto moved = lib.transitionVideoStatus(video.ID, db::kStatusUploadFailed, "boom");
  ASSERT_FALSE(moved.has_value());
  EXPECT_TRUE(base::is(moved.error(), base::ErrCanceled)) << moved.error().text();
  // The prefix is needed because the local variable hides the fixture's function of the same name.
  EXPECT_EQ(this->video(video.ID).StatusID, db::kStatusUploading) << "the row keeps its working status";
  auto found = lib.getChannelByID(channel.ID);
  EXPECT_FALSE(found.has_value());
}

// A null database is accepted at construction and refused at each call. Both callbacks would
// return success, so the failures can only come from the engine.
TEST_F(EngineTest, anEngineWithoutADatabaseRefusesDatabaseCalls) {
  auto built = New(dir_.path().string(), nullptr, requiredOptions());
  ASSERT_TRUE(built.has_value());
  auto done = (*built)->withDB([](const base::Context&, const queries::Queries&) { return base::ok(); });
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().text(), "library database is not initialized");
  EXPECT_FALSE((*built)->withTx([](const base::Context&, const queries::Queries&) { return base::ok(); }));
}

TEST_F(EngineTest, channelLookupReportsAnUnknownIdAsNoRows) {
  Library& lib = build();
  auto channel = addChannel("UC_lookup");
  auto found = lib.getChannelByID(channel.ID);
  ASSERT_TRUE(found.has_value()) << found.error().text();
  EXPECT_EQ(found->YoutubeID, "UC_lookup");
  // Only one channel was added, so this ID cannot exist. Callers can tell an unknown channel from
  // a broken database by the error's identity.
  auto missing = lib.getChannelByID(channel.ID + 100);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(base::is(missing.error(), db::ErrNoRows));
}

// The parts are joined and then cleaned as text: "a" and ".." cancel out and "./c" becomes "c",
// without those folders having to exist. No parts give the work folder itself.
TEST_F(EngineTest, workDirPathJoinsAndCleans) {
  Library& lib = build();
  EXPECT_EQ(lib.WorkDirPath({"a", "..", "b", "./c"}), (dir_.path() / "b" / "c").string());
  EXPECT_EQ(lib.WorkDirPath({}), dir_.path().lexically_normal().string());
}

TEST_F(EngineTest, shutdownJoinsTheResizerAndCanBeRepeated) {
  Library& lib = build();
  // Without this wait the shutdown could overtake the start of the resizer, and the lines below
  // would depend on timing.
  ASSERT_TRUE(waitFor([&] { return logs_->find("pool resizer started").has_value(); }));
  lib.Shutdown();
  // Looked up without waiting: the line must be there when Shutdown returns, which holds only if
  // it joins the thread.
  EXPECT_TRUE(logs_->find("pool resizer stopped").has_value());
  EXPECT_TRUE(logs_->find("stopping dynamic pool resizer...").has_value());
  // A second call finds nothing left to join and has to return normally.
  lib.Shutdown();
}

TEST_F(EngineTest, clearingTheFilterCacheEmptiesItsTable) {
  Library& lib = build();
  // Two rows from different sources and channels, so that clearing only one source would leave a
  // row behind.
  sql("INSERT INTO filter_cache (source, channel_youtube_id, video_youtube_id, status, failure_reason, "
      "updated_at) VALUES ('vessor', 'UC_a', 'v1', 'synchronized', '', 1), ('iapi', 'UC_b', 'v2', "
      "'published', "
      "'', 1)");
  ASSERT_TRUE(lib.ClearFilterCache());
  EXPECT_EQ(scalar<int64_t>("SELECT COUNT(*) FROM filter_cache"), 0);
}

}  // namespace
}  // namespace library
