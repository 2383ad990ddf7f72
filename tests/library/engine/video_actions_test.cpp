/*
 * Checks what the user's commands on videos (queue again, skip, cancel, retry what failed or was
 * blocked for want of cookies) leave behind in the rows, the files, the log and the running work.
 * Most tests put a row into a status directly with SQL, call the Library and read the row back,
 * without a worker running. Those about timed-out uploads connect the engine to fakes of the
 * upload service and the sync API, whose answers decide between repair and re-queue. Where a
 * command has to meet work in progress, the test plays the worker itself, with a pool of one or a
 * tracked piece of work held on a thread.
 */
#include "library/engine/video_actions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine_fixture.h"
#include "fakes/sync_api_fake.h"
#include "fakes/upload_service_fake.h"
#include "library/db/sqlite_error.h"
#include "library/db/video_status.h"
#include "queue_drain.h"
#include "support/wait_for.h"

namespace library {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Given to the channels and to both fakes alike; the two sides have to agree for the engine's
// requests to be answered.
constexpr const char* kToken = "acct-token";
const std::string kChannel = "UCactionsactionsactions1";

class VideoActionsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    channel = addChannel(kChannel, kToken);
  }

  // Must be used instead of build() where a test needs the fakes or the recorded events: only here
  // are their addresses and the progress callback passed to the engine.
  Library& buildAgainstFakes(std::vector<LibraryOption> extra = {}) {
    extra.push_back(WithVessorServer(uploads_.url()));
    extra.push_back(WithIAPIServer(syncApi_.url()));
    extra.push_back(WithUploadProgressCallback([this](const UploadProgressEvent& e) {
      // The callback may run on a thread of the engine while the test reads the list.
      std::lock_guard lock(eventsMu_);
      events_.push_back(e);
    }));
    return build(extra);
  }

  queries::Video videoIn(int64_t status, const std::string& youtubeID, const std::string& kind = "",
                         const std::string& reason = "") {
    auto v = addVideo(channel.ID, youtubeID);
    // Fills in what a re-queue has to clear: a retry count of 3 and, if there is a skip kind, a
    // time for the next check. `kind` is bound twice, once for its column and once for the CASE.
    sql("UPDATE videos SET status_id = ?, skip_kind = ?, failure_reason = ?, retry_count = 3, "
        "skip_next_check_at = CASE WHEN ? = '' THEN NULL ELSE '2026-01-01 00:00:00' END WHERE id = ?",
        {status, kind, reason, kind, v.ID});
    // Read again, because `v` still shows the row as it was before the UPDATE.
    return video(v.ID);
  }

  // Tells something only for rows made by videoIn, which gives them a retry count and, on request,
  // a skip kind, a check time and a reason that must all be gone.
  void expectQueuedAfresh(int64_t id) {
    queries::Video row = video(id);
    EXPECT_EQ(row.StatusID, db::kStatusQueued);
    EXPECT_EQ(row.SkipKind, "");
    EXPECT_FALSE(row.SkipNextCheckAt.has_value());
    EXPECT_EQ(row.FailureReason, "");
    EXPECT_EQ(row.RetryCount, 0);
  }

  apitypes::Upload listed(const std::string& videoID, const apitypes::UploadStatus& status) {
    apitypes::Upload u;
    u.ChannelID = kChannel;
    u.VideoID = videoID;
    u.Status = status;
    return u;
  }

  fs::path downloads() const { return dir_ / "downloads"; }

  void writeFile(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "bytes";
  }

  // Returns a copy made under the lock, so that a test can go through it while further events
  // arrive.
  std::vector<UploadProgressEvent> events() {
    std::lock_guard lock(eventsMu_);
    return events_;
  }

  // The channel that videoIn adds its videos to. A test that needs a separate channel for each
  // case assigns a new one here.
  queries::Channel channel;
  fakes::UploadServiceFake uploads_{kToken};
  fakes::SyncApiFake syncApi_{kToken};
  std::mutex eventsMu_;
  std::vector<UploadProgressEvent> events_;
};

TEST_F(VideoActionsTest, aVideoInAnyStatusIsQueuedAgain) {
  build();
  for (int64_t status : {db::kStatusUploaded, db::kStatusDownloadFailed, db::kStatusMetadataRetrieved}) {
    auto v = videoIn(status, "vid_" + std::to_string(status), "", "held");
    ASSERT_TRUE(lib_->RequeueVideo(v.ID));
    SCOPED_TRACE(status);
    expectQueuedAfresh(v.ID);
    // An ordinary re-queue must not switch the override on along the way.
    EXPECT_EQ(video(v.ID).DedupOverride, 0);
  }
}

TEST_F(VideoActionsTest, aVideoWhoseUploadTimedOutIsMarkedUploadedWhenTheServiceHasIt) {
  buildAgainstFakes();
  // The time-out is recognised inside a longer reason and in any case; the next test uses the
  // plain lower-case text.
  auto v = videoIn(db::kStatusUploadFailed, "vid_arrived", "", "upload: Context Deadline Exceeded");
  uploads_.addUpload(listed("vid_arrived", apitypes::UploadStatusProcessed));
  const fs::path package = downloads() / "uploads" / "vid_arrived.zip";
  const fs::path stream = downloads() / kChannel / "vid_arrived" / "vid_arrived.mp4";
  writeFile(package);
  writeFile(stream);
  // The size of 5 is that of the word writeFile puts into each file.
  ASSERT_TRUE(q().AddFile(ctx_, {v.ID, kChannel + "/vid_arrived/vid_arrived.mp4", 5, "sha256:00"}));
  const fs::path outside = dir_ / "outside.mp4";
  writeFile(outside);
  ASSERT_TRUE(q().AddFile(ctx_, {v.ID, "../outside.mp4", 5, "sha256:01"}));

  // Succeeds although the video is not queued: for a timed-out upload that has arrived, the repair
  // takes the place of the re-queue, with the clean-up and the event of a normal upload.
  ASSERT_TRUE(lib_->RequeueVideo(v.ID));

  EXPECT_EQ(video(v.ID).StatusID, db::kStatusUploaded);
  EXPECT_FALSE(fs::exists(package));
  EXPECT_FALSE(fs::exists(stream.parent_path())) << "the emptied video folder goes too";
  EXPECT_TRUE(fs::exists(outside)) << "a row never reaches outside the downloads folder";
  EXPECT_EQ(q().GetVideoFiles(ctx_, v.ID)->size(), 2u) << "the file rows stay";
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].Status, "uploaded");
  EXPECT_DOUBLE_EQ(events()[0].Progress, 1);
  EXPECT_EQ(logs_->find("repaired timed-out upload to uploaded status")->text("source"), "vessor:processed");
}

// An upload counts as arrived if the service lists it as processed or synchronized, or if the sync
// API has it as published; receiving, synchronizing and terminated are not enough. One source that
// fails is made up for by the other: with the listing down, "published" still repairs. The warning
// comes only when both fail, and even then the video is queued and the call succeeds.
TEST_F(VideoActionsTest, theTimedOutUploadCheckAsksTheServiceThenTheSyncAPI) {
  struct Case {
    std::string name;
    std::optional<apitypes::UploadStatus> listing;  // none: the listing fails
    std::optional<std::string> syncedStatus;        // none: the sync API fails
    bool repaired;
    bool warned;
  };
  // A failing sync API stays failing, so those cases come last.
  const std::vector<Case> cases = {
      {"published", apitypes::UploadStatusReceiving, "published", true, false},
      {"listing down, published", std::nullopt, "published", true, false},
      {"nowhere yet", apitypes::UploadStatusTerminated, "failed", false, false},
      {"synchronized, sync API down", apitypes::UploadStatusSynchronized, std::nullopt, true, false},
      {"still synchronizing, sync API down", apitypes::UploadStatusSynchronizing, std::nullopt, false, false},
      {"both down", std::nullopt, std::nullopt, false, true},
  };
  buildAgainstFakes();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A channel for each case keeps the listings and synced videos of earlier cases out of this
    // one's answers.
    const std::string channelID = "UCcase" + std::to_string(n++);
    // Replaces the fixture's channel, since videoIn on the next line adds its video to that one.
    channel = addChannel(channelID, kToken);
    auto v = videoIn(db::kStatusUploadFailed, channelID + "_video", "", "context deadline exceeded");
    uploads_.addChannel(channelID);
    if (c.listing) {
      apitypes::Upload u = listed(v.YoutubeID, *c.listing);
      // listed() fills in the fixture's usual channel, which is not the one of this case.
      u.ChannelID = channelID;
      uploads_.addUpload(u);
    } else {
      uploads_.scriptListing(channelID, {.status = 502, .body = "down"});
    }
    if (c.syncedStatus) {
      syncApi_.setSyncedVideos(channelID, {{.ID = 1, .VideoID = v.YoutubeID, .Status = *c.syncedStatus}});
    } else {
      // Scripted for the path and not for a channel, so it also holds for the channels of later
      // cases.
      syncApi_.script("/zentrisync/synced_videos", fakes::envelopeErrorReply("unavailable", 500));
    }
    logs_->clear();

    ASSERT_TRUE(lib_->RequeueVideo(v.ID));

    EXPECT_EQ(video(v.ID).StatusID, c.repaired ? db::kStatusUploaded : db::kStatusQueued);
    EXPECT_EQ(logs_->find("failed to reconcile timed-out upload before requeue").has_value(), c.warned);
  }
  EXPECT_TRUE(uploads_.problems().empty());
  EXPECT_TRUE(syncApi_.problems().empty());
}

// The worker's own outcome, written after its stage saw the cancellation,
// must come before the re-queue and not after it.
TEST_F(VideoActionsTest, aRequeueTakesTheVideoBackFromItsWorkerFirst) {
  build();
  // The status that PickMetadataReadyVideo looks for, so the pool takes this video first.
  auto v = videoIn(db::kStatusMetadataRetrieved, "vid_running");
  std::atomic<bool> inStage{false};
  StagePool pool;
  // With a single worker the second pick cannot begin before the first video is dealt with, its
  // outcome included. The wait for two picks below relies on that.
  pool.workers = 1;
  std::atomic<int> picks{0};
  // Wraps the engine's own pick just to count the calls.
  pool.pick = [&, pick = lib_->pickWith(&queries::Queries::PickMetadataReadyVideo)] {
    ++picks;
    return pick();
  };
  pool.process = [&](const queries::Video& picked, const base::log::Logger& log) {
    auto result = lib_->processPickedVideo(
        picked, log, [&] { return lib_->getDownloadWorkCtx(); },
        [&](const base::Context& work, const queries::Video&) {
          inStage = true;
          // Blocks until the work is cancelled, which here is up to RequeueVideo; without that
          // cancellation the stage would not end.
          work.wait();
          return base::ok();  // a download that finished all the same
        });
    // Holds the worker back between the end of its stage and its return to the pool. An outcome
    // written too late would then land on top of the re-queue and show in the last check.
    std::this_thread::sleep_for(50ms);
    return result;
  };
  pool.successStatus = db::kStatusDownloaded;
  pool.failureStatus = db::kStatusDownloadFailed;
  pool.limiter = lib_->downloadSlots();
  // Declared after the atomics that the pool's functions hold by reference, so it is destroyed
  // before they are.
  auto stopper = shutdownOnExit();
  QueueDrain errors(lib_->spawnWorkers(std::move(pool)));
  // The re-queue has to meet a running stage; earlier there might be no work to take the video
  // back from.
  ASSERT_TRUE(testing_support::waitFor([&] { return inStage.load(); }));

  ASSERT_TRUE(lib_->RequeueVideo(v.ID));
  // By the second pick the worker has finished with the first video, so nothing can change the row
  // after the check.
  ASSERT_TRUE(testing_support::waitFor([&] { return picks >= 2; })) << "the worker looks for its next video";

  expectQueuedAfresh(v.ID);
}

TEST_F(VideoActionsTest, aRequeueWhoseWorkerDoesNotStopInTimeChangesNothing) {
  // The short time-out lets the wait for the worker run out within the test.
  build({WithDBTimeout(200ms)});
  auto v = videoIn(db::kStatusUploading, "vid_stuck");
  std::atomic<bool> letGo{false};
  std::thread worker(
      [&, work = lib_->beginTrackedVideoWork(channel.ID, v.ID, lib_->getUploadWorkCtx())]() mutable {
        while (!letGo) std::this_thread::sleep_for(5ms);
        work.end();
      });

  auto requeued = lib_->RequeueVideo(v.ID);
  // Released and joined before the first ASSERT: a failing one returns at once, and destroying a
  // thread that is still joinable ends the program.
  letGo = true;
  worker.join();
  ASSERT_FALSE(requeued.has_value());
  EXPECT_EQ(video(v.ID).StatusID, db::kStatusUploading);
}

TEST_F(VideoActionsTest, aVideoIsSkippedByTheUserUnlessItIsBeingWorkedOn) {
  build();
  // The three statuses in which a worker holds the video; a skip is refused there and the row
  // stays as it was.
  for (int64_t status : {db::kStatusRetrievingMetadata, db::kStatusDownloading, db::kStatusUploading}) {
    auto v = videoIn(status, "vid_busy" + std::to_string(status));
    auto skipped = lib_->SkipVideo(v.ID);
    ASSERT_FALSE(skipped.has_value());
    EXPECT_EQ(skipped.error().text(), "cannot skip while in progress");
    EXPECT_EQ(video(v.ID).StatusID, status);
  }
  // A finished upload is not in progress, so it can still be skipped.
  auto done = videoIn(db::kStatusUploaded, "vid_done");
  ASSERT_TRUE(lib_->SkipVideo(done.ID));
  queries::Video row = video(done.ID);
  EXPECT_EQ(row.StatusID, db::kStatusRejected);
  EXPECT_EQ(row.SkipKind, "user");
  EXPECT_EQ(row.FailureReason, "Skipped by user");
  // No check is planned, so the user's decision carries no date at which it would be looked at
  // again.
  EXPECT_FALSE(row.SkipNextCheckAt.has_value());
  EXPECT_TRUE(base::is(lib_->SkipVideo(424242).error(), db::ErrNoRows));
}

TEST_F(VideoActionsTest, cancellingSkipsOnlyTheDownloadingVideosAndInterruptsDownloadsOnce) {
  build();
  auto downloading = videoIn(db::kStatusDownloading, "vid_dl");
  auto uploading = videoIn(db::kStatusUploading, "vid_ul");
  // Kept from before the call: cancelling ends this context and puts a fresh one in its place for
  // later downloads, so both have to be looked at.
  const base::Context before = lib_->getDownloadWorkCtx();

  // Only the first id names a downloading video. The uploading, unknown, repeated, zero and
  // negative ones are passed over without failing the call.
  ASSERT_TRUE(lib_->CancelDownloads({downloading.ID, uploading.ID, 424242, downloading.ID, 0, -3}));

  queries::Video row = video(downloading.ID);
  EXPECT_EQ(row.StatusID, db::kStatusRejected);
  EXPECT_EQ(row.SkipKind, "user");
  EXPECT_EQ(row.FailureReason, "Cancelled by user");
  EXPECT_FALSE(row.SkipNextCheckAt.has_value());
  EXPECT_EQ(video(uploading.ID).StatusID, db::kStatusUploading);
  EXPECT_TRUE(before.done());
  EXPECT_FALSE(lib_->getDownloadWorkCtx().done());
  // One interruption for the whole call, although the downloading video is named twice.
  EXPECT_EQ(logs_->findAll("interrupted running downloads").size(), 1u);

  const base::Context untouched = lib_->getDownloadWorkCtx();
  ASSERT_TRUE(lib_->CancelDownloads({uploading.ID, 424242}));
  ASSERT_TRUE(lib_->CancelDownloads({}));
  EXPECT_FALSE(untouched.done()) << "nothing cancelled, nothing interrupted";
}

TEST_F(VideoActionsTest, aCancelThatFailsPartWayStillInterruptsTheDownloadsItCancelled) {
  build();
  auto first = videoIn(db::kStatusDownloading, "vid_first");
  auto second = videoIn(db::kStatusDownloading, "vid_second");
  // Makes SQLite refuse the status change of the second video only, so the call fails after the
  // first has been written.
  sql("CREATE TRIGGER refuse_second BEFORE UPDATE OF status_id ON videos WHEN NEW.youtube_id = 'vid_second' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const base::Context before = lib_->getDownloadWorkCtx();

  EXPECT_FALSE(lib_->CancelDownloads({first.ID, second.ID}).has_value());
  // The first cancellation is kept and not rolled back, which is why its download has to be
  // interrupted despite the error.
  EXPECT_EQ(video(first.ID).StatusID, db::kStatusRejected);
  EXPECT_TRUE(before.done()) << "the first video's download must not go on";
}

TEST_F(VideoActionsTest, retryingAllFailedVideosQueuesTheFailedStatusesOldestFirst) {
  build();
  auto dl = videoIn(db::kStatusDownloadFailed, "vid_dl_failed");
  auto md = videoIn(db::kStatusMetadataFailed, "vid_md_failed");
  auto ul = videoIn(db::kStatusUploadFailed, "vid_ul_failed");
  auto skipped = videoIn(db::kStatusRejected, "vid_skipped", "live");
  // Sets the order by id: id 1 gets 10:00:01, id 2 gets 10:00:02. This holds for ids of one digit,
  // which the few rows of this test have.
  sql("UPDATE videos SET updated_at = '2026-05-01 10:00:0' || id");

  ASSERT_TRUE(lib_->RequeueFailedVideos());

  for (int64_t id : {dl.ID, md.ID, ul.ID}) expectQueuedAfresh(id);
  EXPECT_EQ(video(skipped.ID).StatusID, db::kStatusRejected);
  auto logged = logs_->find("re-queued videos");
  ASSERT_TRUE(logged.has_value());
  // The ids stand in brackets with spaces between them, oldest change first, as in "[1 2 3]".
  EXPECT_EQ(logged->text("video_ids"),
            "[" + std::to_string(dl.ID) + " " + std::to_string(md.ID) + " " + std::to_string(ul.ID) + "]");

  logs_->clear();
  // Statuses passed in replace the default three, so the skipped video that was left alone above
  // is now queued.
  ASSERT_TRUE(lib_->RequeueFailedVideos({db::kStatusRejected}));
  expectQueuedAfresh(skipped.ID);

  logs_->clear();
  ASSERT_TRUE(lib_->RequeueFailedVideos());
  // A call that finds nothing succeeds and still writes its record, with an empty list.
  EXPECT_EQ(logs_->find("re-queued videos")->text("video_ids"), "[]");
}

TEST(CookieBlockedTest, kindsAndReasonsReadInAnyCaseAndSpacing) {
  EXPECT_TRUE(isCookieBlockedSkipKind(" BOT_CHECK "));
  EXPECT_TRUE(isCookieBlockedSkipKind("age_gated"));
  EXPECT_FALSE(isCookieBlockedSkipKind("members_only"));
  EXPECT_FALSE(isCookieBlockedSkipKind(""));
  // A reason counts if it contains one of the known phrases, whatever stands around it, such as
  // the "ERROR:" here.
  EXPECT_TRUE(isCookieBlockedFailureReason("ERROR: Sign In To Confirm You're not a bot"));
  EXPECT_TRUE(isCookieBlockedFailureReason("Turning on cookies is recommended"));
  EXPECT_TRUE(isCookieBlockedFailureReason("please confirm your age"));
  EXPECT_FALSE(isCookieBlockedFailureReason("video unavailable"));
  EXPECT_FALSE(isCookieBlockedFailureReason("   "));
}

TEST_F(VideoActionsTest, cookieBlockedVideosAreQueuedAgainAndThePollIsWoken) {
  build();
  // Stored with spaces and capitals, so the match has to be made on the tidied kind and not on the
  // raw column.
  auto bot = videoIn(db::kStatusRejected, "vid_bot", " BOT_CHECK ");
  auto failed =
      videoIn(db::kStatusDownloadFailed, "vid_signin", "", "ERROR: sign in to confirm you're not a bot");
  auto age = videoIn(db::kStatusMetadataFailed, "vid_age", "", "Sign in to confirm your age");
  // Has the same reason as the failed download above, but an upload is not held up by missing
  // cookies, so its status keeps it out.
  auto upload = videoIn(db::kStatusUploadFailed, "vid_upload", "", "sign in to confirm you're not a bot");
  auto members = videoIn(db::kStatusRejected, "vid_members", "members_only", "join to watch");

  auto count = lib_->RequeueCookieBlockedVideos();

  ASSERT_TRUE(count.has_value()) << count.error().text();
  // The skipped video counts by its kind, the failed download and the failed metadata by their
  // reasons.
  EXPECT_EQ(*count, 3);
  for (int64_t id : {bot.ID, failed.ID, age.ID}) expectQueuedAfresh(id);
  EXPECT_EQ(video(upload.ID).StatusID, db::kStatusUploadFailed) << "33 is not looked at";
  EXPECT_EQ(video(members.ID).StatusID, db::kStatusRejected);
  EXPECT_TRUE(lib_->channelPollWakePending());
}

TEST_F(VideoActionsTest, noCookieBlockedVideosLeavesThePollAsleep) {
  build();
  videoIn(db::kStatusRejected, "vid_members", "members_only");
  // The fallback of -1 keeps a failed call from passing as a count of 0.
  EXPECT_EQ(lib_->RequeueCookieBlockedVideos().value_or(-1), 0);
  EXPECT_FALSE(lib_->channelPollWakePending());
}

}  // namespace
}  // namespace library
