/*
 * Checks how a video's row moves between statuses: plain transitions, skips with an optional next
 * check, requeueing in chunks, and the events sent for failures. The database tests bring a row
 * into a known state, call the engine and read the row back. Triggers that abort chosen updates
 * force the failures, which shows what is kept when one statement of several fails.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"
#include "library/db/video_status.h"

namespace library {
namespace {

using namespace std::chrono_literals;

class TransitionsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    build();
    channel = addChannel("UC_transitions");
  }

  // Gives each column that a move resets a value unlike its cleared one, so a column left alone
  // shows up. The returned row dates from before the UPDATE: use its ID and read the row again for
  // the rest.
  queries::Video skippedVideo(const std::string& youtubeID) {
    auto v = addVideo(channel.ID, youtubeID);
    sql("UPDATE videos SET status_id = 99, skip_kind = 'live', skip_next_check_at = '2026-01-01 00:00:00', "
        "failure_reason = 'later', retry_count = 4, progress_percentage = 0.4 WHERE id = ?",
        {v.ID});
    return v;
  }

  queries::Channel channel;
};

TEST_F(TransitionsTest, aFailureStatusCountsARetryAndEveryMoveClearsTheSkipFields) {
  struct Case {
    int64_t status;
    int64_t retries;
  };
  // The rows start with 4 retries. The three failure statuses make that 5, while queued and
  // uploaded leave it at 4.
  for (Case c :
       {Case{db::kStatusDownloadFailed, 5}, Case{db::kStatusMetadataFailed, 5},
        Case{db::kStatusUploadFailed, 5}, Case{db::kStatusQueued, 4}, Case{db::kStatusUploaded, 4}}) {
    auto v = skippedVideo("vid_" + std::to_string(c.status));
    ASSERT_TRUE(lib_->transitionVideoStatus(v.ID, c.status, "why"));
    queries::Video row = video(v.ID);
    EXPECT_EQ(row.StatusID, c.status);
    EXPECT_EQ(row.RetryCount, c.retries) << c.status;
    EXPECT_EQ(row.FailureReason, "why");
    EXPECT_EQ(row.SkipKind, "");
    EXPECT_FALSE(row.SkipNextCheckAt.has_value());
    EXPECT_EQ(row.ProgressPercentage, std::optional<double>(0.0));
  }
}

TEST_F(TransitionsTest, aLostRetryCountDoesNotFailTheTransition) {
  auto v = addVideo(channel.ID, "vid_retry");
  // The trigger fires only for an UPDATE that sets retry_count. The status move gets through
  // because it is a statement of its own; if both were set in one statement, the trigger would
  // abort the move as well.
  sql("CREATE TRIGGER no_retries BEFORE UPDATE OF retry_count ON videos BEGIN SELECT RAISE(ABORT, 'no "
      "retries'); END");
  ASSERT_TRUE(lib_->transitionVideoStatus(v.ID, db::kStatusDownloadFailed, "boom"));
  EXPECT_EQ(video(v.ID).StatusID, db::kStatusDownloadFailed);
  EXPECT_EQ(video(v.ID).RetryCount, 0);
  auto warning = logs_->find("failed to increment retry count");
  ASSERT_TRUE(warning.has_value());
  EXPECT_EQ(warning->text("video_id"), std::to_string(v.ID));
}

TEST_F(TransitionsTest, aFailedMoveIsWrapped) {
  auto v = addVideo(channel.ID, "vid_fail");
  sql("CREATE TRIGGER no_moves BEFORE UPDATE OF status_id ON videos BEGIN SELECT RAISE(ABORT, 'frozen'); "
      "END");
  auto moved = lib_->transitionVideoStatus(v.ID, db::kStatusQueued, "");
  ASSERT_FALSE(moved.has_value());
  // Searching backwards from position 0 can only match at the very start, so this tests for the
  // prefix and leaves the cause after it open.
  EXPECT_EQ(moved.error().text().rfind("failed to transition video status: ", 0), 0u) << moved.error().text();
}

// A delay of zero leaves the next check empty, so the skip has no end date, while 2h is added to
// the engine's clock.
TEST_F(TransitionsTest, aSkipStoresTheNextCheckOnlyForAPositiveDelay) {
  auto never = addVideo(channel.ID, "vid_never");
  auto later = addVideo(channel.ID, "vid_later");
  ASSERT_TRUE(lib_->setVideoSkipped(never.ID, "user", 0s, "Skipped by user"));
  ASSERT_TRUE(lib_->setVideoSkipped(later.ID, "live", 2h, "live stream not ready yet (status=is_upcoming)"));

  queries::Video n = video(never.ID);
  EXPECT_EQ(n.StatusID, db::kStatusRejected);
  EXPECT_EQ(n.SkipKind, "user");
  EXPECT_FALSE(n.SkipNextCheckAt.has_value());
  EXPECT_EQ(n.FailureReason, "Skipped by user");

  queries::Video l = video(later.ID);
  EXPECT_EQ(l.SkipKind, "live");
  ASSERT_TRUE(l.SkipNextCheckAt.has_value());
  // The equality can be exact because nothing moves the fake clock during this test.
  EXPECT_EQ(*l.SkipNextCheckAt, clock_.now() + 2h);
}

TEST_F(TransitionsTest, theStatusOfAMissingVideoIsNoRows) {
  auto v = addVideo(channel.ID, "vid_status");
  setStatus(v.ID, db::kStatusDownloading);
  EXPECT_EQ(lib_->getVideoStatus(v.ID).value_or(0), db::kStatusDownloading);
  // No row has this id. The caller gets an error it can recognise and not a status of 0.
  auto missing = lib_->getVideoStatus(v.ID + 1000);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(base::is(missing.error(), db::ErrNoRows));
}

// The 1001 ids split into chunks of 400, 400 and 201. The trigger hits index 850, inside the
// third, so 800 rows are requeued and all 201 of the last chunk keep status 99, including those
// before index 850. Each chunk therefore succeeds or fails as a whole.
TEST_F(TransitionsTest, requeueWorksInChunksOf400AndKeepsChunksDoneBeforeAFailure) {
  std::vector<int64_t> ids;
  for (int i = 0; i < 1001; ++i) ids.push_back(skippedVideo("vid_chunk_" + std::to_string(i)).ID);
  // The first statement of the third chunk fails.
  sql("CREATE TRIGGER third_chunk BEFORE UPDATE ON videos WHEN NEW.id = " + std::to_string(ids[850]) +
      " BEGIN SELECT RAISE(ABORT, 'stuck'); END");
  auto requeued = lib_->requeueSkippedVideoIDs(base::Context::background(), ids);
  ASSERT_FALSE(requeued.has_value());
  EXPECT_NE(requeued.error().text().find("stuck"), std::string::npos);
  EXPECT_EQ(scalar<int64_t>("SELECT COUNT(*) FROM videos WHERE status_id = 5 AND retry_count = 0 AND "
                            "skip_kind = '' AND skip_next_check_at IS NULL AND failure_reason = '' AND "
                            "progress_percentage = 0"),
            800);
  EXPECT_EQ(scalar<int64_t>("SELECT COUNT(*) FROM videos WHERE status_id = 99 AND retry_count = 4"), 201);

  sql("DROP TRIGGER third_chunk");
  // Passing the full list again is fine: the 800 rows already requeued stay in status 5 and the
  // other 201 join them.
  ASSERT_TRUE(lib_->requeueSkippedVideoIDs(base::Context::background(), ids));
  EXPECT_EQ(scalar<int64_t>("SELECT COUNT(*) FROM videos WHERE status_id = 5 AND retry_count = 0"), 1001);
  // An empty list is a success, so callers need no check of their own.
  EXPECT_TRUE(lib_->requeueSkippedVideoIDs(base::Context::background(), {}));
}

// The callbacks append to these vectors and the tests read them right after each call, so they
// rely on the events having been delivered by the time emitFailureProgress returns.
class FailureEventsTest : public EngineTest {
 protected:
  std::vector<DownloadProgressEvent> downloads;
  std::vector<UploadProgressEvent> uploads;
};

TEST_F(FailureEventsTest, onlyDownloadAndUploadFailuresReachThePage) {
  build({WithDownloadProgressCallback([this](const DownloadProgressEvent& e) { downloads.push_back(e); }),
         WithUploadProgressCallback([this](const UploadProgressEvent& e) { uploads.push_back(e); })});
  // This video is never stored; the event is built from the fields passed in.
  queries::Video v;
  v.ID = 42;
  v.YoutubeID = "yt42";
  base::Error err("first line of the failure\nsecond line");
  // A failed metadata fetch sends neither kind of event.
  lib_->emitFailureProgress(db::kStatusMetadataFailed, err, v);
  EXPECT_TRUE(downloads.empty());
  EXPECT_TRUE(uploads.empty());

  lib_->emitFailureProgress(db::kStatusDownloadFailed, err, v);
  ASSERT_EQ(downloads.size(), 1u);
  // The fields not set here keep their defaults, so the comparison also fails if the event carries
  // anything more. Of the error text only the part before the line break is sent.
  DownloadProgressEvent expected;
  expected.VideoID = 42;
  expected.YoutubeID = "yt42";
  expected.Status = "failed";
  expected.FailureReason = "first line of the failure";
  EXPECT_EQ(downloads[0], expected);

  lib_->emitFailureProgress(db::kStatusUploadFailed, err, v);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].Status, "failed");
  EXPECT_EQ(uploads[0].FailureReason, "first line of the failure");
}

}  // namespace
}  // namespace library
