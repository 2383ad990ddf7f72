/*
 * Exercises the sync batch queries against the store that StoreTest provides. Tests create a
 * channel, add batches and videos to it, adjust columns with raw SQL where needed, and then read
 * the result back through the queries. Between them they fix which batch counts as active, how
 * lists are ordered, how progress and queue totals are summed, and what comes back when nothing
 * matches.
 */
#include <gtest/gtest.h>

#include "library/db/duplicate_entry_error.h"
#include "library/db/sqlite_error.h"
#include "store_fixture.h"

namespace queries {
namespace {

class BatchQueriesTest : public StoreTest {
 protected:
  // A failed insert is recorded but does not stop the test, because a helper that returns a value
  // cannot use ASSERT. The caller then goes on with an empty SyncBatch.
  SyncBatch batch(int64_t channelID, int64_t number, int64_t total = 0) {
    auto created = q().CreateSyncBatch(ctx_, {channelID, number, total});
    EXPECT_TRUE(created.has_value()) << created.error().text();
    return created.value_or(SyncBatch{});
  }
};

TEST_F(BatchQueriesTest, aNewBatchIsActiveWithNothingDone) {
  Channel ch = addChannel("UC1");
  SyncBatch b = batch(ch.ID, 1, 25);
  EXPECT_EQ(b.ChannelID, ch.ID);
  EXPECT_EQ(b.BatchNumber, 1);
  EXPECT_EQ(b.TotalVideos, 25);
  EXPECT_EQ(b.MetadataCompleted, 0);
  EXPECT_EQ(b.Status, "active");
  EXPECT_TRUE(isRecent(b.CreatedAt));

  // The number must be unique within its channel, whatever the total: 25 and 3 still collide. The
  // raw error has to go through DecodeError before it can be recognised as a duplicate.
  auto again = q().CreateSyncBatch(ctx_, {ch.ID, 1, 3});
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(base::is(db::DecodeError(again.error()), db::ErrDuplicateEntry));
}

// Batch 3 has the highest number but is complete, so batch 2 wins over batch 1. The maximum number
// ignores the status and stays 3. Without any batch the active lookup gives ErrNoRows, whereas the
// maximum is 0.
TEST_F(BatchQueriesTest, theActiveBatchIsTheActiveOneWithTheHighestNumber) {
  Channel ch = addChannel("UC1");
  EXPECT_TRUE(base::is(q().GetActiveBatch(ctx_, ch.ID), db::ErrNoRows));
  batch(ch.ID, 1);
  SyncBatch second = batch(ch.ID, 2);
  SyncBatch third = batch(ch.ID, 3);
  ASSERT_TRUE(q().CompleteBatch(ctx_, third.ID));
  auto active = q().GetActiveBatch(ctx_, ch.ID);
  ASSERT_TRUE(active.has_value());
  EXPECT_EQ(active->ID, second.ID);
  EXPECT_EQ(q().GetBatchByID(ctx_, third.ID)->Status, "complete");
  EXPECT_EQ(q().GetMaxBatchNumber(ctx_, ch.ID).value(), 3);
}

TEST_F(BatchQueriesTest, aChannelWithoutBatchesHasMaxNumberZero) {
  Channel ch = addChannel("UC1");
  auto max = q().GetMaxBatchNumber(ctx_, ch.ID);
  ASSERT_TRUE(max.has_value()) << max.error().text();
  EXPECT_EQ(*max, 0);
}

TEST_F(BatchQueriesTest, activeBatchesComeWithTheirChannelAndWithoutOrphans) {
  Channel ch = addChannel("UC1");
  sql("UPDATE channels SET discovery_video_count = 7 WHERE id = ?", {ch.ID});
  SyncBatch active = batch(ch.ID, 1);
  SyncBatch done = batch(ch.ID, 2);
  ASSERT_TRUE(q().CompleteBatch(ctx_, done.ID));
  // The insert succeeds although no channel has this ID, so it is the listing that must leave such
  // a batch out. Of the three batches only the active one of UC1 remains.
  batch(404, 1);  // its channel is gone

  auto rows = q().GetAllActiveBatches(ctx_);
  ASSERT_TRUE(rows.has_value()) << rows.error().text();
  ASSERT_EQ(rows->size(), 1u);
  const GetAllActiveBatchesRow& row = rows->front();
  EXPECT_EQ(row.ID, active.ID);
  EXPECT_EQ(row.BatchNumber, 1);
  EXPECT_EQ(row.Status, "active");
  EXPECT_EQ(row.CreatedAt, active.CreatedAt);
  EXPECT_EQ(row.ChannelYoutubeID, "UC1");
  EXPECT_EQ(row.ChannelTitle, "title UC1");
  EXPECT_EQ(row.DiscoveryVideoCount, 7);
}

// Insertion order is 1, 3, 2, so neither that order nor its reverse would give the expected 3, 2,
// 1.
TEST_F(BatchQueriesTest, batchesOfAChannelComeNewestNumberFirst) {
  Channel ch = addChannel("UC1");
  batch(ch.ID, 1);
  batch(ch.ID, 3);
  batch(ch.ID, 2);
  auto list = q().GetBatchesByChannel(ctx_, ch.ID);
  ASSERT_TRUE(list.has_value());
  std::vector<int64_t> numbers;
  for (const SyncBatch& b : *list) numbers.push_back(b.BatchNumber);
  EXPECT_EQ(numbers, (std::vector<int64_t>{3, 2, 1}));
  ASSERT_TRUE(q().UpdateBatchMetadataCompleted(ctx_, {9, list->front().ID}));
  EXPECT_EQ(q().GetBatchByID(ctx_, list->front().ID)->MetadataCompleted, 9);
}

TEST_F(BatchQueriesTest, metadataProgressCountsStatusFifteenAndAbove) {
  Channel ch = addChannel("UC1");
  SyncBatch b = batch(ch.ID, 1);
  int n = 0;
  // Status 13 lies just below the threshold and 15 exactly on it, so 15 and 99 count as completed:
  // 2 of 4.
  for (int64_t status : {5, 13, 15, 99}) {
    Video v = addVideo(ch.ID, "v" + std::to_string(n++), b.ID);
    sql("UPDATE videos SET status_id = ? WHERE id = ?", {status, v.ID});
  }
  auto progress = q().CountBatchMetadataProgress(ctx_, b.ID);
  ASSERT_TRUE(progress.has_value()) << progress.error().text();
  EXPECT_EQ(progress->Total, 4);
  EXPECT_EQ(progress->Completed, 2.0);

  auto byStatus = q().CountBatchVideosByStatus(ctx_, b.ID);
  ASSERT_TRUE(byStatus.has_value());
  std::map<int64_t, int64_t> counts;
  for (const auto& row : *byStatus) counts[row.StatusID] = row.Count;
  EXPECT_EQ(counts, (std::map<int64_t, int64_t>{{5, 1}, {13, 1}, {15, 1}, {99, 1}}));

  SyncBatch empty = batch(ch.ID, 2);
  // A batch without videos and an absent batch ID behave alike. Total is 0, but Completed has no
  // value, so a caller must test it before reading it.
  for (std::optional<int64_t> id : {std::optional<int64_t>(empty.ID), std::optional<int64_t>()}) {
    auto none = q().CountBatchMetadataProgress(ctx_, id);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->Total, 0);
    EXPECT_FALSE(none->Completed.has_value());
    EXPECT_TRUE(q().CountBatchVideosByStatus(ctx_, id)->empty());
  }
}

// The total adds up the videos of every batch numbered from the cycle start upwards, whatever
// their status. Batches 1 to 4 hold 1, 3, 0 and 3 videos, including the one set to status 35.
// Start 1 gives 7, start 2 gives 6, start 3 gives 3, and start 5 lies past the last batch. Start 0
// gives 0 and does not mean "count everything".
TEST_F(BatchQueriesTest, totalQueuedCountsTheBatchesOfTheCurrentDiscoveryCycle) {
  Channel ch = addChannel("UC1");
  std::vector<SyncBatch> batches = {batch(ch.ID, 1), batch(ch.ID, 2), batch(ch.ID, 3), batch(ch.ID, 4)};
  int n = 0;
  // The numbers are indexes into batches, one less than the batch number: one video for batch 1,
  // two for batch 2 and three for batch 4.
  for (size_t i : {0, 1, 1, 3, 3, 3}) addVideo(ch.ID, "v" + std::to_string(n++), batches[i].ID);
  Video done = addVideo(ch.ID, "vdone", batches[1].ID);
  sql("UPDATE videos SET status_id = 35 WHERE id = ?", {done.ID});

  struct Case {
    int64_t cycleStart;
    int64_t total;
  };
  for (const Case& c : std::vector<Case>{{0, 0}, {1, 7}, {2, 6}, {3, 3}, {5, 0}}) {
    ASSERT_TRUE(q().SetDiscoveryCycleState(ctx_, {0, c.cycleStart, ch.ID}));
    EXPECT_EQ(q().GetTotalQueuedAcrossBatches(ctx_, ch.ID).value(), c.total) << c.cycleStart;
  }
  EXPECT_EQ(q().GetTotalQueuedAcrossBatches(ctx_, 404).value(), 0);
}

// "vb" goes in before "va", so sorting by YouTube ID would fail here. The video between them has
// no batch and must not appear.
TEST_F(BatchQueriesTest, videosOfABatchComeInInsertionOrder) {
  Channel ch = addChannel("UC1");
  SyncBatch b = batch(ch.ID, 1);
  Video first = addVideo(ch.ID, "vb", b.ID);
  addVideo(ch.ID, "vother");
  Video second = addVideo(ch.ID, "va", b.ID);
  auto videos = q().GetVideosByBatch(ctx_, b.ID);
  ASSERT_TRUE(videos.has_value());
  ASSERT_EQ(videos->size(), 2u);
  EXPECT_EQ((*videos)[0].ID, first.ID);
  EXPECT_EQ((*videos)[1].ID, second.ID);
  EXPECT_TRUE(q().GetVideosByBatch(ctx_, std::nullopt)->empty()) << "an absent batch matches nothing";
}

}  // namespace
}  // namespace queries
