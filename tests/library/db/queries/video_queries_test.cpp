/*
 * Runs the video queries against a migrated database that already holds one channel: inserting,
 * reading, listing, counting, changing status, skipping, saving columns and deleting. A test
 * typically brings rows into a known state, often with plain SQL where the update time has to be
 * fixed, runs the query and reads the row again to see both what changed and what stayed. Rows
 * that must not be touched, such as videos of another channel, often stand beside the ones that
 * should be. Many checks turn on the difference between an absent value and an empty or zero one.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "library/db/duplicate_entry_error.h"
#include "library/db/sqlite_error.h"
#include "library/db/video_status.h"
#include "store_fixture.h"

namespace queries {
namespace {

using namespace std::chrono_literals;

class VideoQueriesTest : public StoreTest {
 protected:
  void SetUp() override {
    // The database has to exist before the channel can be added.
    StoreTest::SetUp();
    channel_ = addChannel("UC1");
  }

  void setStatus(int64_t id, int64_t status) {
    // Leaves updated_at alone, so it does not disturb orderings by update time.
    sql("UPDATE videos SET status_id = ? WHERE id = ?", {status, id});
  }
  void skip(int64_t id, const std::string& kind) {
    ASSERT_TRUE(q().SetVideoSkipped(ctx_, {kind, std::nullopt, "why", id}));
  }

  template <typename Row>
  static std::vector<std::string> youtubeIds(const std::vector<Row>& rows) {
    // Works for any row type with a YoutubeID and keeps the order of the rows, so the result can
    // be compared with an expected order.
    std::vector<std::string> ids;
    for (const Row& row : rows) ids.push_back(row.YoutubeID);
    return ids;
  }

  Channel channel_;
};

TEST_F(VideoQueriesTest, addVideoQueuesWithoutBatchAndWithoutUpdateTime) {
  auto added = q().AddVideo(ctx_, {channel_.ID, "v1", "shorts"});
  ASSERT_TRUE(added.has_value()) << added.error().text();
  EXPECT_EQ(added->StatusID, db::kStatusQueued);
  EXPECT_EQ(added->Tab, "shorts");
  EXPECT_FALSE(added->BatchID.has_value());
  // A new row has no update time until something changes it; the orderings by update time below
  // depend on that.
  EXPECT_FALSE(added->UpdatedAt.has_value());
  EXPECT_FALSE(added->ProgressPercentage.has_value());
  EXPECT_TRUE(isRecent(added->CreatedAt));

  auto batched = q().AddVideoWithBatch(ctx_, {channel_.ID, "v2", "videos", 7});
  ASSERT_TRUE(batched.has_value());
  EXPECT_EQ(batched->BatchID, 7);

  // The second channel shows that a youtube id is unique across channels, not within one.
  Channel other = addChannel("UC2");
  auto duplicate = q().AddVideo(ctx_, {other.ID, "v1", "videos"});
  ASSERT_FALSE(duplicate.has_value());
  base::Error decoded = db::DecodeError(duplicate.error());
  ASSERT_TRUE(base::is(decoded, db::ErrDuplicateEntry));
  EXPECT_EQ(base::as<db::DuplicateEntryError>(decoded)->Table, "videos");
  EXPECT_EQ(base::as<db::DuplicateEntryError>(decoded)->Column, "youtube_id");
}

TEST_F(VideoQueriesTest, singleReadsFindByIdOrGiveTheNoRowsError) {
  Video v = addVideo(channel_.ID, "v1");
  EXPECT_EQ(q().GetVideoByYoutubeID(ctx_, "v1")->ID, v.ID);
  EXPECT_EQ(q().GetRetryCount(ctx_, v.ID).value(), 0);
  EXPECT_TRUE(base::is(q().GetVideoByID(ctx_, 404), db::ErrNoRows));
  EXPECT_TRUE(base::is(q().GetVideoByYoutubeID(ctx_, "none"), db::ErrNoRows));
  EXPECT_TRUE(base::is(q().GetRetryCount(ctx_, 404), db::ErrNoRows));
}

TEST_F(VideoQueriesTest, listParametersMatchTheirElementsAndNothingForNoElements) {
  Video a = addVideo(channel_.ID, "a");
  Video b = addVideo(channel_.ID, "b");
  addVideo(channel_.ID, "c");
  setStatus(b.ID, db::kStatusDownloaded);

  // The unknown zz is dropped without an error. The result is sorted next because the test makes
  // no demand on the order.
  auto found = q().GetVideoIDs(ctx_, {"a", "b", "zz"});
  ASSERT_TRUE(found.has_value());
  std::sort(found->begin(), found->end());
  EXPECT_EQ(*found, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(q().GetVideoIDs(ctx_, {})->empty());

  EXPECT_EQ(q().CountVideosByStatuses(ctx_, {db::kStatusQueued, db::kStatusDownloaded}).value(), 3);
  // An empty list matches nothing rather than everything.
  EXPECT_EQ(q().CountVideosByStatuses(ctx_, {}).value(), 0);
  EXPECT_EQ(q().CountVideosByStatus(ctx_, db::kStatusQueued).value(), 2);
  EXPECT_EQ(youtubeIds(q().GetVideosByStatusesAsc(ctx_, {db::kStatusDownloaded}).value()),
            (std::vector<std::string>{"b"}));
  EXPECT_TRUE(q().GetVideosByStatusesAsc(ctx_, {})->empty());

  // With no ids the update succeeds and changes no row. Had it run on the whole table, the count
  // after it would be 3.
  ASSERT_TRUE(q().TransitionVideosStatuses(ctx_, {db::kStatusUploaded, "", 1.0, {}}));
  EXPECT_EQ(q().CountVideosByStatus(ctx_, db::kStatusUploaded).value(), 0);
  ASSERT_TRUE(q().TransitionVideosStatuses(ctx_, {db::kStatusUploaded, "done", 1.0, {a.ID, b.ID}}));
  EXPECT_EQ(q().CountVideosByStatus(ctx_, db::kStatusUploaded).value(), 2);
  EXPECT_EQ(video(a.ID).FailureReason, "done");
  EXPECT_EQ(video(a.ID).ProgressPercentage, 1.0);
}

TEST_F(VideoQueriesTest, skippedVideosOfAChannelByYoutubeIds) {
  Video skipped = addVideo(channel_.ID, "s1");
  addVideo(channel_.ID, "q1");
  Channel other = addChannel("UC2");
  // Named in the lookup below but owned by the other channel, so it must not come back; q1 is left
  // out because it was not skipped.
  Video elsewhere = addVideo(other.ID, "s2");
  // Whole seconds, so the equality check below does not depend on how fractions are stored.
  auto next = std::chrono::floor<std::chrono::seconds>(base::realClock().now()) + 6h;
  ASSERT_TRUE(q().SetVideoSkipped(ctx_, {"members_only", next, "members only", skipped.ID}));
  skip(elsewhere.ID, "private");

  auto rows = q().GetSkippedVideosByYoutubeIDs(ctx_, {channel_.ID, {"s1", "q1", "s2"}});
  ASSERT_TRUE(rows.has_value()) << rows.error().text();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().ID, skipped.ID);
  EXPECT_EQ(rows->front().YoutubeID, "s1");
  EXPECT_EQ(rows->front().SkipKind, "members_only");
  EXPECT_EQ(rows->front().SkipNextCheckAt, next);
  EXPECT_TRUE(q().GetSkippedVideosByYoutubeIDs(ctx_, {channel_.ID, {}})->empty());
}

TEST_F(VideoQueriesTest, orderingsOnUpdateTimePutUnchangedVideosFirstAscendingAndLastDescending) {
  // SQLite sorts NULL below other values, so the video without an update time comes first
  // ascending and last descending.
  Video never = addVideo(channel_.ID, "never");
  Video old = addVideo(channel_.ID, "old");
  Video recent = addVideo(channel_.ID, "recent");
  sql("UPDATE videos SET updated_at = '2025-01-01 00:00:00' WHERE id = ?", {old.ID});
  sql("UPDATE videos SET updated_at = '2025-06-01 00:00:00' WHERE id = ?", {recent.ID});
  (void)never;

  EXPECT_EQ(youtubeIds(q().GetAllVideosAsc(ctx_).value()),
            (std::vector<std::string>{"never", "old", "recent"}));
  EXPECT_EQ(youtubeIds(q().GetVideosByStatusAsc(ctx_, db::kStatusQueued).value()),
            (std::vector<std::string>{"never", "old", "recent"}));
  EXPECT_EQ(youtubeIds(q().GetAllVideosOrderByUpdatedAt(ctx_).value()),
            (std::vector<std::string>{"recent", "old", "never"}));
}

TEST_F(VideoQueriesTest, videoListsCarryTheChannelTitleAndTheFileSizes) {
  Video withFiles = addVideo(channel_.ID, "files");
  // No channel has this id, so there is no title to find, but the video must still be listed.
  Video orphan = addVideo(404, "orphan");
  // Gives this video the one update time in the table, which puts it ahead of the orphan in the
  // descending list.
  sql("UPDATE videos SET updated_at = '2025-01-01 00:00:00' WHERE id = ?", {withFiles.ID});
  ASSERT_TRUE(q().AddFile(ctx_, {withFiles.ID, "UC1/files/a.mp4", 100, "sha256:a"}));
  ASSERT_TRUE(q().AddFile(ctx_, {withFiles.ID, "UC1/files/b.m4a", 250, std::nullopt}));

  auto titled = q().GetAllVideosOrderByUpdatedAt(ctx_);
  ASSERT_TRUE(titled.has_value()) << titled.error().text();
  ASSERT_EQ(titled->size(), 2u);
  EXPECT_EQ((*titled)[0].ID, withFiles.ID);
  EXPECT_EQ((*titled)[0].ChannelTitle, "title UC1");
  EXPECT_EQ((*titled)[1].ID, orphan.ID);
  EXPECT_FALSE((*titled)[1].ChannelTitle.has_value());

  auto sized = q().GetAllVideosWithFileSize(ctx_);
  ASSERT_TRUE(sized.has_value()) << sized.error().text();
  ASSERT_EQ(sized->size(), 2u);
  // The two files add up, 100 + 250 = 350; a video without files gets 0 and not an absent value.
  EXPECT_EQ((*sized)[0].FileSize, 350);
  EXPECT_EQ((*sized)[0].ChannelTitle, "title UC1");
  EXPECT_EQ((*sized)[0].YoutubeID, "files");
  EXPECT_EQ((*sized)[1].FileSize, 0);
}

TEST_F(VideoQueriesTest, dedupReviewListsHeldDuplicatesOfTheChannel) {
  Video pending = addVideo(channel_.ID, "pending");
  Video duplicate = addVideo(channel_.ID, "duplicate");
  Video privateOne = addVideo(channel_.ID, "private");
  Channel other = addChannel("UC2");
  Video elsewhere = addVideo(other.ID, "elsewhere");
  skip(pending.ID, "duplicate_pending_review");
  skip(duplicate.ID, "duplicate");
  skip(privateOne.ID, "private");
  skip(elsewhere.ID, "duplicate_pending_review");
  // Skipping stamped the rows with the current time, so aging this one puts it before pending
  // although it was added later.
  sql("UPDATE videos SET updated_at = '2025-01-01 00:00:00' WHERE id = ?", {duplicate.ID});

  EXPECT_EQ(youtubeIds(q().GetDedupReviewVideosByChannelID(ctx_, channel_.ID).value()),
            (std::vector<std::string>{"duplicate", "pending"}));
  // Counts the pending kind alone: duplicate is listed above but not counted, and elsewhere
  // belongs to another channel.
  EXPECT_EQ(q().CountPendingDedupReviewByChannelID(ctx_, channel_.ID).value(), 1);
}

TEST_F(VideoQueriesTest, countsPerStatusAndPerChannel) {
  Channel other = addChannel("UC2");
  addVideo(channel_.ID, "a");
  Video b = addVideo(channel_.ID, "b");
  addVideo(other.ID, "c");
  setStatus(b.ID, db::kStatusUploaded);

  std::map<int64_t, int64_t> byStatus;
  auto rows1 = q().GetVideoStatusCounts(ctx_).value();
  for (const auto& row : rows1) byStatus[row.StatusID] = row.Count;
  // Here a and c are queued and b is uploaded. Statuses without videos have no entry in the
  // result.
  EXPECT_EQ(byStatus, (std::map<int64_t, int64_t>{{db::kStatusQueued, 2}, {db::kStatusUploaded, 1}}));

  std::map<std::pair<int64_t, int64_t>, int64_t> byChannel;
  auto rows2 = q().GetVideoCountsByChannelStatus(ctx_).value();
  for (const auto& row : rows2) {
    byChannel[{row.ChannelID, row.StatusID}] = row.Count;
  }
  EXPECT_EQ(byChannel,
            (std::map<std::pair<int64_t, int64_t>, int64_t>{{{channel_.ID, db::kStatusQueued}, 1},
                                                            {{channel_.ID, db::kStatusUploaded}, 1},
                                                            {{other.ID, db::kStatusQueued}, 1}}));

  std::map<std::string, int64_t> statuses;
  auto rows3 = q().GetAllVideoStatuses(ctx_).value();
  for (const auto& row : rows3) statuses[row.YoutubeID] = row.StatusID;
  // Literal ids in place of the constants: a and c are queued and b is uploaded, so renumbering
  // these statuses fails here.
  EXPECT_EQ(statuses, (std::map<std::string, int64_t>{{"a", 5}, {"b", 35}, {"c", 5}}));
  auto all = q().GetAllVideoYoutubeIDs(ctx_).value();
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(VideoQueriesTest, aTransitionClearsTheSkipAndWritesAnAbsentProgressAsNull) {
  Video v = addVideo(channel_.ID, "v1");
  ASSERT_TRUE(q().SetVideoSkipped(ctx_, {"bot_check", base::realClock().now() + 1h, "blocked", v.ID}));
  Video skipped = video(v.ID);
  EXPECT_EQ(skipped.StatusID, db::kStatusRejected);
  EXPECT_EQ(skipped.SkipKind, "bot_check");
  EXPECT_TRUE(skipped.SkipNextCheckAt.has_value());
  EXPECT_EQ(skipped.FailureReason, "blocked");
  EXPECT_EQ(skipped.ProgressPercentage, 0.0) << "a value, not absent";
  EXPECT_TRUE(isRecent(skipped.UpdatedAt));

  // One transition has to undo what the skip wrote: kind, next check and reason are emptied, and
  // the absent progress replaces the stored 0.0 with NULL.
  ASSERT_TRUE(q().TransitionVideoStatus(ctx_, {db::kStatusQueued, "", std::nullopt, v.ID}));
  Video requeued = video(v.ID);
  EXPECT_EQ(requeued.StatusID, db::kStatusQueued);
  EXPECT_EQ(requeued.SkipKind, "");
  EXPECT_FALSE(requeued.SkipNextCheckAt.has_value());
  EXPECT_FALSE(requeued.ProgressPercentage.has_value());
  EXPECT_EQ(requeued.FailureReason, "");
}

TEST_F(VideoQueriesTest, clearingSkipFieldsKeepsStatusAndUpdateTime) {
  Video a = addVideo(channel_.ID, "a");
  Video b = addVideo(channel_.ID, "b");
  Video c = addVideo(channel_.ID, "c");
  for (const Video& v : {a, b, c})
    ASSERT_TRUE(q().SetVideoSkipped(ctx_, {"premiere", base::realClock().now(), "", v.ID}));
  // Skipping stamped the rows, so they are set back to a fixed time; a clear that stamped them
  // would show.
  sql("UPDATE videos SET updated_at = '2025-01-01 00:00:00'");

  ASSERT_TRUE(q().ClearVideoSkipFields(ctx_, a.ID));
  ASSERT_TRUE(q().ClearVideoSkipFieldsByIDs(ctx_, {b.ID}));
  // An empty list must leave c, the one row still marked as premiere, as it is.
  ASSERT_TRUE(q().ClearVideoSkipFieldsByIDs(ctx_, {}));
  for (const Video& v : {a, b}) {
    Video cleared = video(v.ID);
    EXPECT_EQ(cleared.SkipKind, "");
    EXPECT_FALSE(cleared.SkipNextCheckAt.has_value());
    EXPECT_EQ(cleared.StatusID, db::kStatusRejected);
    EXPECT_EQ(base::formatDbStamp(*cleared.UpdatedAt), "2025-01-01 00:00:00");
  }
  EXPECT_EQ(video(c.ID).SkipKind, "premiere");
}

TEST_F(VideoQueriesTest, savesChangeTheirColumnsAndStampOnlyWhereTheyShould) {
  Video v = addVideo(channel_.ID, "v1");
  // This is 2024-05-17 03:00:00.250. The quarter second checks that fractions survive storage.
  auto published = base::TimePoint(std::chrono::sys_days(std::chrono::year(2024) / 5 / 17)) + 3h + 250ms;
  ASSERT_TRUE(q().SaveVideoRemoteID(ctx_, {"upload-1", v.ID}));
  ASSERT_TRUE(q().SaveVideoProgress(ctx_, {0.25, v.ID}));
  ASSERT_TRUE(q().SetVideoDedupOverride(ctx_, v.ID));
  // Read before the next saves, because they leave an update time that would hide one made by the
  // three queries above.
  Video unstamped = video(v.ID);
  EXPECT_EQ(unstamped.RemoteID, "upload-1");
  EXPECT_EQ(unstamped.ProgressPercentage, 0.25);
  EXPECT_EQ(unstamped.DedupOverride, 1);
  EXPECT_FALSE(unstamped.UpdatedAt.has_value());

  ASSERT_TRUE(q().SaveVideoMetadata(ctx_, {"A title", "{\"id\":\"v1\"}", published, v.ID}));
  ASSERT_TRUE(q().SaveAppVersion(ctx_, {"1.2.3", v.ID}));
  Video saved = video(v.ID);
  EXPECT_EQ(saved.Title, "A title");
  EXPECT_EQ(saved.Metadata, "{\"id\":\"v1\"}");
  EXPECT_EQ(saved.PublishedAt, published);
  EXPECT_EQ(saved.AppVersion, "1.2.3");
  EXPECT_TRUE(isRecent(saved.UpdatedAt));

  // An absent publish time overwrites the stored one; it does not mean keep the old value.
  ASSERT_TRUE(q().SaveVideoMetadata(ctx_, {"A title", "{}", std::nullopt, v.ID}));
  EXPECT_FALSE(video(v.ID).PublishedAt.has_value());
}

TEST_F(VideoQueriesTest, retryCountGoesUpAndBackToZero) {
  Video v = addVideo(channel_.ID, "v1");
  ASSERT_TRUE(q().IncrementRetryCount(ctx_, v.ID));
  ASSERT_TRUE(q().IncrementRetryCount(ctx_, v.ID));
  EXPECT_EQ(q().GetRetryCount(ctx_, v.ID).value(), 2);
  EXPECT_TRUE(isRecent(video(v.ID).UpdatedAt));
  ASSERT_TRUE(q().ResetRetryCount(ctx_, v.ID));
  EXPECT_EQ(q().GetRetryCount(ctx_, v.ID).value(), 0);
}

TEST_F(VideoQueriesTest, danglingWorkGoesBackOneStepAndNothingElseChanges) {
  struct Case {
    int64_t status, after;
    bool reset;
  };
  // Three working statuses fall back to the status their pick starts from; the other four rows
  // must come through unchanged.
  const std::vector<Case> cases = {
      {db::kStatusRetrievingMetadata, db::kStatusQueued, true},
      {db::kStatusDownloading, db::kStatusMetadataRetrieved, true},
      {db::kStatusUploading, db::kStatusDownloaded, true},
      {db::kStatusQueued, db::kStatusQueued, false},
      {db::kStatusDownloadFailed, db::kStatusDownloadFailed, false},
      {db::kStatusUploaded, db::kStatusUploaded, false},
      {db::kStatusRejected, db::kStatusRejected, false},
  };
  std::vector<int64_t> ids;
  for (const Case& c : cases) {
    // The status number in the name keeps the youtube ids unique, since each status occurs once in
    // the table above.
    Video v = addVideo(channel_.ID, "v" + std::to_string(c.status));
    // Reason and progress get values unlike their reset form, so a row that was wrongly reset or
    // wrongly skipped shows up below.
    sql("UPDATE videos SET status_id = ?, failure_reason = 'reason', progress_percentage = 0.5, retry_count "
        "= 2, "
        "skip_kind = 'kind', updated_at = '2025-01-01 00:00:00' WHERE id = ?",
        {c.status, v.ID});
    ids.push_back(v.ID);
  }
  ASSERT_TRUE(q().ResetDanglingVideos(ctx_));
  for (size_t i = 0; i < cases.size(); ++i) {
    Video v = video(ids[i]);
    EXPECT_EQ(v.StatusID, cases[i].after) << cases[i].status;
    EXPECT_EQ(v.FailureReason, cases[i].reset ? "" : "reason") << cases[i].status;
    // A reset writes 0.0, which is a value, not NULL.
    EXPECT_EQ(v.ProgressPercentage, cases[i].reset ? 0.0 : 0.5) << cases[i].status;
    // Retry count, skip kind and update time stay even on rows that were reset, so earlier
    // attempts still count toward the retry limit of the picks.
    EXPECT_EQ(v.RetryCount, 2);
    EXPECT_EQ(v.SkipKind, "kind");
    EXPECT_EQ(base::formatDbStamp(*v.UpdatedAt), "2025-01-01 00:00:00");
  }
}

TEST_F(VideoQueriesTest, deletesLeaveFilesAndSpareVideosOfExistingChannels) {
  Video v = addVideo(channel_.ID, "v1");
  ASSERT_TRUE(q().AddFile(ctx_, {v.ID, "a.mp4", 1, std::nullopt}));
  ASSERT_TRUE(q().DeleteVideoByID(ctx_, v.ID));
  EXPECT_TRUE(base::is(q().GetVideoByID(ctx_, v.ID), db::ErrNoRows));
  // The file row stays: deleting a video does not cascade, so a caller that wants its files gone
  // must delete them separately.
  EXPECT_EQ(q().GetFilesByVideoID(ctx_, v.ID)->size(), 1u);

  Video kept = addVideo(channel_.ID, "kept");
  Video orphan = addVideo(404, "orphan");
  // Both calls succeed, but this one deletes nothing because the channel exists. Channel 404 does
  // not, so its video goes.
  ASSERT_TRUE(q().DeleteOrphanedVideosByChannelID(ctx_, channel_.ID));
  ASSERT_TRUE(q().DeleteOrphanedVideosByChannelID(ctx_, 404));
  EXPECT_TRUE(q().GetVideoByID(ctx_, kept.ID).has_value());
  EXPECT_TRUE(base::is(q().GetVideoByID(ctx_, orphan.ID), db::ErrNoRows));
}

}  // namespace
}  // namespace queries
