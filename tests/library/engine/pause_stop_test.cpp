/*
 * Checks how pausing, resuming and stopping the engine act on running work and on the videos'
 * statuses. beginTrackedVideoWork() ties a channel, a video and a parent signal to a handle, whose
 * ctx() ends with the parent, with a cancel of its channel or with the handle itself. A pause ends
 * the current download and upload signals and puts fresh ones in place, while metadata work hangs
 * on the stop signal and runs on. A resume after a pause then moves videos left in a working
 * status one step back, except those a handle still tracks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "library/db/video_status.h"
#include "support/wait_for.h"

namespace library {
namespace {

using namespace std::chrono_literals;
using testing_support::waitFor;

class PauseStopTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Fixed pools: no resizer timers on the clock, so a pending timer is
    // the pause wait's own.
    build({WithConcurrency({"separate", 1, 1, 0, 0})});
    channel = addChannel("UC_pause");
  }

  // The returned row was read before the status changed, so its StatusID is out of date. Tests use
  // its ID and read the row again with video().
  queries::Video videoIn(int64_t status, const std::string& youtubeID) {
    auto v = addVideo(channel.ID, youtubeID);
    setStatus(v.ID, status);
    return v;
  }

  queries::Channel channel;
};

TEST_F(PauseStopTest, resumeAfterPauseMovesUntrackedWorkOneStepBack) {
  // No handle is begun for this video, so it looks like work whose run has already ended. That is
  // the condition for moving it back from 30 to the downloaded status.
  auto uploading = videoIn(db::kStatusUploading, "vid_30");
  lib_->PauseProcessing();
  EXPECT_TRUE(lib_->IsPaused());
  EXPECT_TRUE(logs_->find("library processing paused").has_value());
  lib_->ResumeProcessing();
  EXPECT_FALSE(lib_->IsPaused());
  EXPECT_EQ(video(uploading.ID).StatusID, db::kStatusDownloaded);
  EXPECT_EQ(video(uploading.ID).FailureReason, "");
  auto resumed = logs_->find("library processing resumed");
  ASSERT_TRUE(resumed.has_value());
  EXPECT_EQ(resumed->text("recovered_interrupted_videos"), "1");
}

TEST_F(PauseStopTest, resumeLeavesTrackedWorkAndOtherStatusesAlone) {
  auto metadata = videoIn(db::kStatusRetrievingMetadata, "vid_10");
  auto downloading = videoIn(db::kStatusDownloading, "vid_20");
  auto held = videoIn(db::kStatusUploading, "vid_30_held");
  auto failed = videoIn(db::kStatusUploadFailed, "vid_33");
  // The handle lives until the end of the test. Were it dropped before the resume, this video
  // would count as interrupted and be moved back too.
  TrackedVideoWork work = lib_->beginTrackedVideoWork(channel.ID, held.ID, lib_->getUploadWorkCtx());
  lib_->PauseProcessing();
  lib_->ResumeProcessing();
  EXPECT_EQ(video(metadata.ID).StatusID, db::kStatusQueued);
  EXPECT_EQ(video(downloading.ID).StatusID, db::kStatusMetadataRetrieved);
  EXPECT_EQ(video(held.ID).StatusID, db::kStatusUploading);
  EXPECT_EQ(video(failed.ID).StatusID, db::kStatusUploadFailed);
  // Two of the four videos move: 10 goes back to queued and 20 to 15. The held upload is tracked,
  // and a failed upload is not running work.
  EXPECT_EQ(logs_->find("library processing resumed")->text("recovered_interrupted_videos"), "2");
}

TEST_F(PauseStopTest, resumingWhenNotPausedRunsNoRecovery) {
  auto uploading = videoIn(db::kStatusUploading, "vid_30");
  lib_->ResumeProcessing();
  EXPECT_EQ(video(uploading.ID).StatusID, db::kStatusUploading);
  auto resumed = logs_->find("library processing resumed");
  ASSERT_TRUE(resumed.has_value());
  // The field is absent, not "0": without a pause the recovery is skipped, not run with nothing
  // found.
  EXPECT_FALSE(resumed->has("recovered_interrupted_videos"));
}

TEST_F(PauseStopTest, aFailedRecoveryDoesNotBlockTheResume) {
  videoIn(db::kStatusUploading, "vid_30");
  // Makes each update of a video row fail, so the recovery cannot succeed, yet the pause must
  // still be lifted.
  sql("CREATE TRIGGER frozen BEFORE UPDATE ON videos BEGIN SELECT RAISE(ABORT, 'frozen'); END");
  lib_->PauseProcessing();
  lib_->ResumeProcessing();
  EXPECT_FALSE(lib_->IsPaused());
  EXPECT_TRUE(logs_->find("failed to recover interrupted work on resume").has_value());
}

TEST_F(PauseStopTest, pauseInterruptsDownloadsAndUploadsButNotMetadata) {
  // These copies are taken before the pause. The checks below need them, since asking the engine
  // afterwards gives the fresh signals and not the ones that were ended.
  base::Context downloads = lib_->getDownloadWorkCtx();
  base::Context uploads = lib_->getUploadWorkCtx();
  TrackedVideoWork download = lib_->beginTrackedVideoWork(channel.ID, 1, downloads);
  TrackedVideoWork metadata = lib_->beginTrackedVideoWork(channel.ID, 2, lib_->stopContext());
  lib_->PauseProcessing();
  EXPECT_TRUE(downloads.done());
  EXPECT_TRUE(uploads.done());
  EXPECT_TRUE(download.ctx().done());
  EXPECT_FALSE(metadata.ctx().done());
  EXPECT_FALSE(lib_->getDownloadWorkCtx().done()) << "a fresh signal for the next downloads";
  EXPECT_FALSE(lib_->getUploadWorkCtx().done());
  EXPECT_TRUE(logs_->find("interrupted running downloads").has_value());
  EXPECT_TRUE(logs_->find("interrupted running uploads").has_value());
}

TEST_F(PauseStopTest, theStopEndsEveryWorkSignal) {
  TrackedVideoWork upload = lib_->beginTrackedVideoWork(channel.ID, 1, lib_->getUploadWorkCtx());
  // Work on the stop signal outlives a pause, so this is the case that shows the stop reaching
  // further than the pause does.
  TrackedVideoWork metadata = lib_->beginTrackedVideoWork(channel.ID, 2, lib_->stopContext());
  lib_->StopProcessing();
  EXPECT_TRUE(upload.ctx().done());
  EXPECT_TRUE(metadata.ctx().done());
  EXPECT_TRUE(logs_->find("stopping library handlers").has_value());
}

TEST_F(PauseStopTest, waitWhilePausedFollowsTheFlagAndTheStop) {
  EXPECT_TRUE(lib_->waitWhilePaused());
  lib_->PauseProcessing();
  // -1 marks a wait that has not returned yet; 1 and 0 are its two answers.
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = lib_->waitWhilePaused() ? 1 : 0; });
  // The clock may move only after the waiter has set its timer, otherwise the second would pass
  // unseen and the join below would hang.
  ASSERT_TRUE(clock_.waitForTimers(1));
  clock_.advance(1s);
  ASSERT_TRUE(clock_.waitForTimers(1)) << "still paused: it waits another second";
  lib_->ResumeProcessing();
  clock_.advance(1s);
  waiter.join();
  EXPECT_EQ(result, 1);

  lib_->PauseProcessing();
  lib_->StopProcessing();
  // False tells the caller to give up, although the engine is still paused. Nothing moves the
  // clock here, so a wait that first sat out its second would not come back.
  EXPECT_FALSE(lib_->waitWhilePaused()) << "the stop comes first, at once";
}

TEST_F(PauseStopTest, cancellingAChannelsWorkReachesOnlyThatChannel) {
  auto other = addChannel("UC_other");
  TrackedVideoWork a = lib_->beginTrackedVideoWork(channel.ID, 1, lib_->getDownloadWorkCtx());
  TrackedVideoWork b = lib_->beginTrackedVideoWork(channel.ID, 2, lib_->stopContext());
  TrackedVideoWork c = lib_->beginTrackedVideoWork(other.ID, 3, lib_->getUploadWorkCtx());
  EXPECT_EQ(lib_->ActiveVideoWorkCount(), 3u);
  EXPECT_EQ(lib_->cancelTrackedVideoWorkByChannel(channel.ID), 2u);
  EXPECT_TRUE(a.ctx().done());
  EXPECT_TRUE(b.ctx().done());
  EXPECT_FALSE(c.ctx().done());
  // Cancelled entries leave the table at once, although the handles a and b are still alive: three
  // entries less two leaves one.
  EXPECT_EQ(lib_->ActiveVideoWorkCount(), 1u);
  EXPECT_EQ(lib_->cancelTrackedVideoWorkByChannel(channel.ID + 100), 0u);
}

TEST_F(PauseStopTest, anOlderRunOfAVideoLeavesTheNewerRunsEntry) {
  TrackedVideoWork first = lib_->beginTrackedVideoWork(channel.ID, 7, lib_->stopContext());
  // Both runs are for video 7 and share one entry, which now belongs to the second run.
  TrackedVideoWork second = lib_->beginTrackedVideoWork(channel.ID, 7, lib_->stopContext());
  EXPECT_EQ(lib_->ActiveVideoWorkCount(), 1u);
  // Ending the older run must end its own signal but leave the entry alone. Removing it by video
  // id would make the newer run look untracked, and a resume could then requeue a video still
  // being worked on.
  first.end();
  EXPECT_TRUE(first.ctx().done());
  EXPECT_EQ(lib_->ActiveVideoWorkCount(), 1u);
  EXPECT_FALSE(second.ctx().done());
  second.end();
  EXPECT_EQ(lib_->ActiveVideoWorkCount(), 0u);
  { TrackedVideoWork scoped = lib_->beginTrackedVideoWork(channel.ID, 8, lib_->stopContext()); }
  EXPECT_EQ(lib_->ActiveVideoWorkCount(), 0u) << "work ends with its handle";
}

TEST_F(PauseStopTest, anInterruptedVideoGoesBackFromItsCurrentStatus) {
  auto downloading = videoIn(db::kStatusDownloading, "vid_20");
  ASSERT_TRUE(lib_->requeueInterruptedVideo(downloading.ID, db::kStatusDownloading, lib_->logger()));
  EXPECT_EQ(video(downloading.ID).StatusID, db::kStatusMetadataRetrieved);
  auto requeued = logs_->find("processing interrupted, video requeued");
  ASSERT_TRUE(requeued.has_value());
  EXPECT_EQ(requeued->text("from_status"), "downloading");
  EXPECT_EQ(requeued->text("to_status"), "metadata_retrieved");

  // A channel disable moved this one to 99 while its download ran.
  auto skipped = videoIn(db::kStatusRejected, "vid_99");
  // The caller still believes the video is downloading, while the row says 99. Going by the
  // caller's status would bring a rejected video back to 15.
  ASSERT_TRUE(lib_->requeueInterruptedVideo(skipped.ID, db::kStatusDownloading, lib_->logger()));
  EXPECT_EQ(video(skipped.ID).StatusID, db::kStatusRejected);
  auto changed = logs_->find("processing interrupted after status change; using current status for recovery");
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(changed->text("snapshot_status"), "downloading");
  EXPECT_EQ(changed->text("current_status"), "rejected");
  EXPECT_TRUE(logs_->find("processing interrupted; status unchanged").has_value());

  auto missing = lib_->requeueInterruptedVideo(skipped.ID + 1000, db::kStatusDownloading, lib_->logger());
  // A row that cannot be loaded is reported as an error; there is no falling back on the status
  // the caller passed.
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(logs_->find("failed to load current video status after interruption").has_value());
}

TEST_F(PauseStopTest, pauseResumeAndInterruptionsFromManyThreads) {
  std::vector<queries::Video> videos;
  for (int i = 0; i < 20; ++i)
    videos.push_back(videoIn(db::kStatusDownloading, "vid_race_" + std::to_string(i)));
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (!stop) {
      lib_->PauseProcessing();
      lib_->ResumeProcessing();
    }
  });
  threads.emplace_back([&] {
    while (!stop) lib_->InterruptWork();
  });
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        // The offset t lets the three workers take the same videos at close times, so entries are
        // replaced while older handles are still open. Each handle ends with its round of the
        // loop.
        TrackedVideoWork work = lib_->beginTrackedVideoWork(channel.ID, videos[(i + t) % videos.size()].ID,
                                                            lib_->getDownloadWorkCtx());
        (void)lib_->ActiveVideoWorkCount();
        if (i % 7 == 0) (void)lib_->cancelTrackedVideoWorkByChannel(channel.ID);
      }
    });
  }
  std::this_thread::sleep_for(200ms);
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(lib_->ActiveVideoWorkCount(), 0u);
  // The last resume of the race may have met videos that were still tracked and left them in 20.
  // With the workers joined nothing is tracked, so one more pause and resume must bring the rest
  // to 15.
  lib_->PauseProcessing();
  lib_->ResumeProcessing();
  EXPECT_EQ(scalar<int64_t>("SELECT COUNT(*) FROM videos WHERE status_id = 15"), 20);
}

}  // namespace
}  // namespace library
