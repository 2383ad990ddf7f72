/*
 * Checks the gate a picked video passes before a stage works on it: the stage body runs only if
 * the channel policy keeps the video and processing is not paused. Each test puts a video in the
 * downloading state directly through SQL, alters its channel or the engine, calls the engine, and
 * then reads back the database, the returned result and, for policy skips, the captured logs.
 * SetUp builds the engine anew for each test, so pausing or stopping it does not leak into the
 * next one.
 */
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "library/db/video_status.h"

namespace library {
namespace {

class ProcessStepTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    build();
  }

  queries::Video picked(const queries::Channel& channel, const std::string& youtubeID,
                        const std::string& tab) {
    auto v = addVideo(channel.ID, youtubeID);
    // The row is read again after this update, because `v` still holds the status and tab from
    // before it.
    sql("UPDATE videos SET status_id = 20, tab = ? WHERE id = ?", {tab, v.ID});
    return video(v.ID);
  }

  // Runs a stage whose body interrupts downloads from inside itself, so a work context not tied to
  // getDownloadWorkCtx would stay live and fail the check. `ran` is only ever set to true here, so
  // callers must clear it between runs.
  base::Status runStage(const queries::Video& v, bool* ran = nullptr) {
    return lib_->processPickedVideo(
        v, lib_->logger(), [this] { return lib_->getDownloadWorkCtx(); },
        [&](const base::Context& work, const queries::Video&) -> base::Status {
          if (ran) *ran = true;
          EXPECT_EQ(lib_->ActiveVideoWorkCount(), 1u);
          lib_->InterruptDownloads();
          EXPECT_TRUE(work.done()) << "the stage runs under the download work";
          return base::ok();
        });
  }
};

TEST_F(ProcessStepTest, theChannelPolicySkipsWhatItNoLongerSyncs) {
  auto enabled = addChannel("UC_enabled");
  // The mixed case and stray blanks are deliberate: the list has to be trimmed and lowercased
  // before the tab "videos" can match, and the log check below expects "videos,streams".
  sql("UPDATE channels SET sync_tabs = ' Videos, STREAMS ' WHERE id = ?", {enabled.ID});
  auto disabled = addChannel("UC_disabled");
  sql("UPDATE channels SET disabled = 1 WHERE id = ?", {disabled.ID});
  auto removed = addChannel("UC_removed");

  struct Case {
    queries::Video video;
    bool skipped;
    int64_t status;
    std::string kind, reason;
  };
  // A video with an empty tab is kept even though the channel restricts its tabs; only a known tab
  // outside the list, such as "shorts", is rejected.
  std::vector<Case> cases = {
      {picked(enabled, "v_videos", "videos"), false, db::kStatusDownloading, "", ""},
      {picked(enabled, "v_unknown_tab", ""), false, db::kStatusDownloading, "", ""},
      {picked(enabled, "v_shorts", "shorts"), true, db::kStatusRejected, "creator_disabled",
       "creator disabled by content settings"},
      {picked(disabled, "v_paused", "videos"), true, db::kStatusRejected, "channel_disabled",
       "channel disabled"},
  };
  // This video is picked while its channel still exists, and the copy in `gone` outlives the
  // channel. It stays out of the table because no row is left to compare afterwards.
  auto gone = picked(removed, "v_gone", "videos");
  sql("DELETE FROM channels WHERE id = ?", {removed.ID});

  for (const Case& c : cases) {
    auto skipped = lib_->enforceChannelPolicyForPickedVideo(c.video, lib_->logger());
    // The outer result tells whether the lookup worked and the inner bool whether the video was
    // skipped, so the first must hold before the second is read.
    ASSERT_TRUE(skipped.has_value()) << skipped.error().text();
    EXPECT_EQ(*skipped, c.skipped) << c.video.YoutubeID;
    queries::Video row = video(c.video.ID);
    EXPECT_EQ(row.StatusID, c.status) << c.video.YoutubeID;
    EXPECT_EQ(row.SkipKind, c.kind) << c.video.YoutubeID;
    EXPECT_EQ(row.FailureReason, c.reason) << c.video.YoutubeID;
    EXPECT_FALSE(row.SkipNextCheckAt.has_value());
  }
  auto tabs = logs_->find("skipping picked video due to channel sync tabs");
  ASSERT_TRUE(tabs.has_value());
  EXPECT_EQ(tabs->text("sync_tabs"), "videos,streams");
  EXPECT_TRUE(logs_->find("skipping picked video because channel is paused").has_value());

  auto skipped = lib_->enforceChannelPolicyForPickedVideo(gone, lib_->logger());
  ASSERT_TRUE(skipped.has_value());
  EXPECT_TRUE(*skipped);
  EXPECT_EQ(scalar<int64_t>("SELECT COUNT(*) FROM videos WHERE id = ?", {gone.ID}), 0)
      << "the row is deleted";
  EXPECT_TRUE(logs_->find("skipping picked video because channel was removed").has_value());
}

TEST_F(ProcessStepTest, aStageRunsOnlyForAVideoThePolicyKeepsAndWhileNotPaused) {
  auto channel = addChannel("UC_stage");
  auto kept = picked(channel, "v_kept", "videos");
  bool ran = false;
  ASSERT_TRUE(runStage(kept, &ran));
  EXPECT_TRUE(ran);
  EXPECT_EQ(lib_->ActiveVideoWorkCount(), 0u) << "the tracked work ended with the stage";

  // The same video is dropped on its second run, so the policy follows the channel row as it is
  // now, not as it was when the video was picked.
  sql("UPDATE channels SET sync_tabs = 'shorts_only' WHERE id = ?", {channel.ID});
  ran = false;
  auto dropped = runStage(kept, &ran);
  ASSERT_FALSE(dropped.has_value());
  EXPECT_TRUE(base::is(dropped.error(), ErrSkippedByPolicy));
  EXPECT_FALSE(ran);

  auto waiting = picked(channel, "v_waiting", "shorts");
  lib_->PauseProcessing();
  auto paused = runStage(waiting, &ran);
  ASSERT_FALSE(paused.has_value());
  EXPECT_TRUE(base::is(paused.error(), base::ErrCanceled));
  EXPECT_FALSE(ran);
  // A pause must not count as a skip: the video keeps its downloading status instead of being
  // rejected.
  EXPECT_EQ(video(waiting.ID).StatusID, db::kStatusDownloading);
}

TEST_F(ProcessStepTest, aFailedLookupIsReturnedAndSkipsNothing) {
  auto channel = addChannel("UC_lookup");
  auto v = picked(channel, "v_lookup", "shorts");
  // Stopping cancels the lookup. If that error were taken for a missing channel, the video would
  // be deleted as in the removed-channel case above.
  lib_->StopProcessing();
  auto skipped = lib_->enforceChannelPolicyForPickedVideo(v, lib_->logger());
  ASSERT_FALSE(skipped.has_value());
  EXPECT_TRUE(base::is(skipped.error(), base::ErrCanceled));
  EXPECT_EQ(video(v.ID).StatusID, db::kStatusDownloading);
}

}  // namespace
}  // namespace library
