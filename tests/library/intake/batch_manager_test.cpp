/*
 * Drives the batch manager over a real database: listed videos are collected by tab, those already
 * known are dropped, the rest pass an optional filter pipeline, and at most one numbered batch is
 * queued per call. A gate holds back the next batch until enough of the active one is past its
 * metadata step. Tests prepare that state with batchWith and direct SQL, call process, then read
 * the tables, the captured log and the errors collected in sunk. SQL statements use bare status
 * numbers, so the tests depend on the stored codes.
 */
#include "library/intake/batch_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log/capturing_handler.h"
#include "library/db/queries/store_fixture.h"
#include "library/intake/local_db_filter.h"
#include "library/intake/test_engine.h"

namespace library {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Gives prefix0 to prefix(count-1). The same arguments give the same ids, so a second listing can
// repeat videos that are already stored.
std::vector<std::string> ids(const std::string& prefix, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

downloader::Playlist playlist(std::string tab, std::vector<std::string> videos) {
  return downloader::Playlist{.ChannelID = "UC1", .Tab = std::move(tab), .Videos = std::move(videos)};
}

// Rejects the ids it was given, fails on others it was told to, and counts.
class ListFilter final : public VideoMatcher {
 public:
  std::set<std::string> rejected, failing;
  std::atomic<int> calls{0};
  // The call is counted before anything is decided, so failed lookups count too. An id in both
  // sets fails, because failing is checked first, and the error names the id so that a test can
  // tell the lookups apart.
  base::Result<MatchResult> Match(const IncomingVideo& video) override {
    ++calls;
    if (failing.contains(video.YoutubeID)) return base::fail("lookup failed for " + video.YoutubeID);
    if (rejected.contains(video.YoutubeID)) return MatchResult(kVerdictSyncedRemotely);
    return MatchResult(kProceed);
  }
};

class BatchManagerTest : public queries::StoreTest {
 protected:
  // The order matters: the engine is built on db_, which the base SetUp has to prepare, the
  // manager on the engine, and addChannel writes to the database.
  void SetUp() override {
    StoreTest::SetUp();
    engine = std::make_unique<testing::TestEngine>(db_, logger);
    manager = std::make_unique<BatchManager>(*engine, kDefaultBatchSize);
    ch = addChannel("UC1");
  }

  // Runs one call for ch and adds the text of each reported error to sunk, which is not cleared
  // between calls. If the call itself fails, the test is marked as failed and a queued count of -1
  // is returned, so a test that expects failure must call the manager directly.
  ChannelBatchOutcome process(const std::vector<downloader::Playlist>& listing,
                              const MatchPipeline* pipeline = nullptr) {
    auto outcome = manager->ProcessChannelInBatches(
        ctx_, ch, listing, pipeline, [this](const base::Error& e) { sunk.push_back(e.text()); });
    EXPECT_TRUE(outcome) << outcome.error().text();
    return outcome.value_or(ChannelBatchOutcome{-1, false});
  }

  // A batch of the channel holding videos in the given statuses.
  queries::SyncBatch batchWith(const std::vector<int64_t>& statuses, const std::string& prefix = "old") {
    auto number = q().GetMaxBatchNumber(ctx_, ch.ID);
    // The highest number so far plus one: a channel without batches gets 1, the next batch 2. The
    // total is set to the number of statuses given, which may be zero.
    auto batch = q().CreateSyncBatch(ctx_, {ch.ID, *number + 1, static_cast<int64_t>(statuses.size())});
    EXPECT_TRUE(batch) << batch.error().text();
    for (size_t i = 0; i < statuses.size(); ++i) {
      // Ids are the prefix and an index, so a test that makes a second batch passes another prefix
      // to keep them from repeating.
      auto video = addVideo(ch.ID, prefix + std::to_string(i), batch->ID);
      sql("UPDATE videos SET status_id = ? WHERE id = ?", {statuses[i], video.ID});
    }
    return *batch;
  }

  std::string batchStatus(int64_t id) {
    return scalar<std::string>("SELECT status FROM sync_batches WHERE id = ?", {id});
  }

  std::shared_ptr<base::log::CapturingHandler> log = std::make_shared<base::log::CapturingHandler>();
  base::log::Logger logger{log};
  // Declared before manager, so that the manager, which is built on the engine, is destroyed
  // first.
  std::unique_ptr<testing::TestEngine> engine;
  std::unique_ptr<BatchManager> manager;
  // A copy read in SetUp. A test that changes the channel's tabs by SQL has to load it again
  // before calling process.
  queries::Channel ch;
  std::vector<std::string> sunk;
};

TEST_F(BatchManagerTest, sixHundredNewVideosWithAnOpenGateQueueOneBatchOf250) {
  auto outcome = process({playlist("videos", ids("v", 600))});
  EXPECT_EQ(outcome.queued, 250);
  EXPECT_FALSE(outcome.windowDone);
  EXPECT_EQ(scalar<int64_t>("SELECT COUNT(*) FROM videos WHERE status_id = 5"), 250);
  EXPECT_EQ(scalar<int64_t>("SELECT COUNT(DISTINCT batch_id) FROM videos"), 1);
  EXPECT_EQ(
      scalar<std::string>("SELECT group_concat(youtube_id) FROM (SELECT youtube_id FROM videos ORDER BY id "
                          "LIMIT 2)"),
      "v0,v1");
  EXPECT_EQ(
      scalar<std::string>("SELECT batch_number || '/' || total_videos || '/' || status FROM sync_batches"),
      "1/250/active");
  // Discovery counts all 600 queueable videos, not just the 250 that fitted into the batch.
  EXPECT_EQ(channel(ch.ID).DiscoveryVideoCount, 600);
  EXPECT_EQ(channel(ch.ID).DiscoveryCycleStartBatch, 1);
  // The lookup of known ids is split into chunks: 600 ids make one query with 500 arguments and
  // one with 100.
  EXPECT_THAT(engine->trace().argCountsOf("GetVideoIDs"), ElementsAre(500, 100));
  auto created = log->find("created new batch");
  ASSERT_TRUE(created);
  // 600 videos at 250 a batch is 2.4, rounded up to 3.
  EXPECT_EQ(created->text("total_batches_estimated"), "3");
  EXPECT_EQ(created->text("total_videos"), "250");
  auto queued = log->find("queued videos for batch");
  ASSERT_TRUE(queued);
  // 600 - 250 = 350 videos are left, which is also why windowDone is false above.
  EXPECT_EQ(queued->text("remaining_in_window"), "350");
}

TEST_F(BatchManagerTest, theGateOpensAtThreeQuartersOfTheActiveBatchPastMetadata) {
  struct Case {
    const char* name;
    std::optional<std::vector<int64_t>> active;  // none: no active batch
    bool open;
  };
  // The threshold is inclusive: in the third case 15, 35 and 99 are past metadata and 5 is not, so
  // 3 of 4 is exactly 75% and opens the gate. In the last, 13 and 10 do not count, which gives 2
  // of 4, or 50%. An empty batch has nothing to wait for and counts as open.
  const std::vector<Case> cases = {
      {"no active batch", std::nullopt, true},
      {"an empty active batch", std::vector<int64_t>{}, true},
      {"three of four past metadata", std::vector<int64_t>{15, 35, 99, 5}, true},
      {"two of four, one failed metadata", std::vector<int64_t>{15, 25, 13, 10}, false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no videos, no batches and a new discovery cycle, or the counts of one
    // round would leak into the next.
    sql("DELETE FROM videos");
    sql("DELETE FROM sync_batches");
    sql("UPDATE channels SET discovery_video_count = 0, discovery_cycle_start_batch = 0");
    std::optional<queries::SyncBatch> active;
    if (c.active) active = batchWith(*c.active, "r" + std::to_string(round) + "_");
    // The increment comes after the active batch has used round for its own prefix, so both sets
    // of ids belong to the same round and differ from earlier ones.
    auto outcome = process({playlist("videos", ids("new" + std::to_string(round++) + "_", 10))});
    EXPECT_EQ(outcome.queued, c.open ? 10 : 0);
    EXPECT_EQ(outcome.windowDone, c.open);
    if (active) {
      // Queuing past an open gate also closes the earlier batch; a closed gate leaves it active.
      EXPECT_EQ(batchStatus(active->ID), c.open ? "complete" : "active");
    }
    // The active batch's videos are not included even when the gate is closed, because the cycle
    // start was reset to 0 and so does not cover that batch.
    EXPECT_EQ(channel(ch.ID).DiscoveryVideoCount, 10);
  }
  EXPECT_TRUE(log->find("batch progress below threshold, deferring queue"));
}

TEST_F(BatchManagerTest, aCycleCountsWhatItQueuedBeforeAndTheNextBatchGetsTheNextNumber) {
  ASSERT_EQ(process({playlist("videos", ids("a", 300))}).queued, 250);
  // Moves all 250 queued videos past metadata. Otherwise the gate would stay closed and the other
  // 50 would be deferred.
  sql("UPDATE videos SET status_id = 15");
  auto second = process({playlist("videos", ids("a", 300))});
  EXPECT_EQ(second.queued, 50);
  EXPECT_TRUE(second.windowDone);
  EXPECT_EQ(scalar<std::string>("SELECT group_concat(batch_number || ':' || status) FROM (SELECT * FROM "
                                "sync_batches ORDER BY batch_number)"),
            "1:complete,2:active");
  // The 250 queued earlier in the cycle plus the 50 new ones. The cycle still starts at batch 1,
  // although batch 2 is now active.
  EXPECT_EQ(channel(ch.ID).DiscoveryVideoCount, 300);
  EXPECT_EQ(channel(ch.ID).DiscoveryCycleStartBatch, 1);
}

TEST_F(BatchManagerTest, aClosedGateDefersButCountsTheQueueableVideos) {
  batchWith({5, 5, 5, 5});
  // Makes the cycle begin with the batch above, so its four videos belong to the count: 4 + 10 =
  // 14. The ten deferred ones are counted but get no rows.
  sql("UPDATE channels SET discovery_cycle_start_batch = 1");
  auto outcome = process({playlist("videos", ids("n", 10))});
  EXPECT_EQ(outcome.queued, 0);
  EXPECT_FALSE(outcome.windowDone);
  EXPECT_EQ(channel(ch.ID).DiscoveryVideoCount, 14);
  EXPECT_EQ(scalar<int64_t>("SELECT COUNT(*) FROM videos"), 4);
}

TEST_F(BatchManagerTest, tabsDecideWhatIsCollectedAndAnIdKeepsItsFirstTab) {
  sql("UPDATE channels SET sync_tabs = 'no_shorts'");
  // process passes ch to the manager, so the copy has to pick up the new tabs.
  ch = channel(ch.ID);
  auto other = addChannel("UC2");
  // The video belongs to another channel but still counts as known, so it is not queued again for
  // UC1.
  addVideo(other.ID, "known");
  // "both" is listed under streams first and keeps that tab when videos repeats it. With short1
  // skipped by tab and "known" already stored, three videos are left.
  auto outcome = process({playlist("streams", {"s1", "both"}), playlist("shorts", {"short1"}),
                          playlist("videos", {"both", "v1", "known"})});
  EXPECT_EQ(outcome.queued, 3);
  EXPECT_TRUE(outcome.windowDone);
  EXPECT_EQ(
      scalar<std::string>("SELECT group_concat(youtube_id || ':' || tab) FROM (SELECT * FROM videos WHERE "
                          "channel_id = ? ORDER BY id)",
                          {ch.ID}),
      "s1:streams,both:streams,v1:videos");
  auto skipped = log->find("skipping playlist per channel sync settings");
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->text("playlist"), "shorts");
}

TEST_F(BatchManagerTest, nothingNewOrNothingQueueableFinishesTheWindowAndClosesAnOpenBatch) {
  // Both videos are past metadata, so the gate is open and the batch can be closed even though
  // nothing follows it.
  auto done = batchWith({15, 15});
  auto outcome = process({playlist("videos", {"old0", "old1"})});
  EXPECT_EQ(outcome.queued, 0);
  EXPECT_TRUE(outcome.windowDone);
  EXPECT_EQ(batchStatus(done.ID), "complete");
  EXPECT_TRUE(log->find("no new videos to queue"));

  // The second way to finish: the listing holds new ids, but the filter rejects both, so no batch
  // is created and the open one is completed all the same.
  auto open = batchWith({15}, "more");
  MatchPipeline pipeline(ctx_);
  auto filter = std::make_shared<ListFilter>();
  filter->rejected = {"x", "y"};
  pipeline.Append(filter);
  outcome = process({playlist("videos", {"x", "y"})}, &pipeline);
  EXPECT_EQ(outcome.queued, 0);
  EXPECT_TRUE(outcome.windowDone);
  EXPECT_EQ(batchStatus(open.ID), "complete");
  EXPECT_TRUE(log->find("no videos passed filters for queuing"));
  auto summary = log->find("prefilter summary");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->text("filtered_by_reason.synced remotely"), "2");

  // An empty listing also finishes the window and is not an error.
  EXPECT_EQ(process({}).windowDone, true);
  EXPECT_TRUE(log->find("no videos in playlists"));
}

TEST_F(BatchManagerTest, prefilterSkipsTheLocalFilterAndSendsEachErrorOnce) {
  // The local filter gets an ended stop signal, so running it would add errors to sunk and spoil
  // the exact list expected below.
  auto [stopped, cancel] = base::withCancel(ctx_);
  cancel();
  MatchPipeline pipeline(ctx_);
  pipeline.Append(
      std::make_shared<LocalDBFilter>(std::chrono::seconds(30), stopped, q()));  // would fail if asked
  auto filter = std::make_shared<ListFilter>();
  filter->rejected = {"r1"};
  filter->failing = {"e1", "e2"};
  pipeline.Append(filter);
  auto outcome = process({playlist("videos", {"ok1", "r1", "e1", "ok2", "e2"})}, &pipeline);
  EXPECT_EQ(outcome.queued, 2);
  // Videos whose lookup failed do not keep the window open; only queueable ones that did not fit
  // would.
  EXPECT_TRUE(outcome.windowDone);
  EXPECT_THAT(sunk, ElementsAre("lookup failed for e1", "lookup failed for e2"));
  // One call for each of the five ids, so a failed lookup is not repeated within the call.
  EXPECT_EQ(filter->calls, 5);
  auto summary = log->find("prefilter summary");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->text("errors"), "2");
  // The five considered are 2 queueable, 1 rejected and 2 errors.
  EXPECT_EQ(summary->text("considered"), "5");
  EXPECT_EQ(summary->text("queueable"), "2");
}

TEST_F(BatchManagerTest, anEndedPipelineStopSignalQueuesNothingAndReportsItsError) {
  auto [stopped, cancel] = base::withCancel(ctx_);
  cancel();
  // Only the pipeline's context has ended; ctx_, which the manager uses for its own work, is still
  // live.
  MatchPipeline pipeline(stopped);
  pipeline.Append(std::make_shared<ListFilter>());
  auto outcome = process({playlist("videos", {"a", "b"})}, &pipeline);
  EXPECT_EQ(outcome.queued, 0);
  // The error is reported once for each of the two videos, not once for the whole call.
  EXPECT_THAT(sunk, ElementsAre("context canceled", "context canceled"));
}

TEST_F(BatchManagerTest, aFailedInsertIsReportedAndTheRestAreQueued) {
  // Refuses a single row, so the inserts before and after it can still succeed.
  sql("CREATE TRIGGER refuse_bad BEFORE INSERT ON videos WHEN NEW.youtube_id = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto outcome = process({playlist("videos", {"a", "bad", "c"})});
  EXPECT_EQ(outcome.queued, 2);
  EXPECT_TRUE(outcome.windowDone);
  ASSERT_EQ(sunk.size(), 1u);
  EXPECT_THAT(sunk[0], ::testing::HasSubstr("refused"));
  // The total is the planned size of the batch and stays 3, while the outcome counts the two rows
  // stored.
  EXPECT_EQ(scalar<int64_t>("SELECT total_videos FROM sync_batches"), 3);
}

TEST_F(BatchManagerTest, aFailedBatchTransactionFailsTheCallAndKeepsTheDiscoveryCount) {
  sql("CREATE TRIGGER refuse_batch BEFORE INSERT ON sync_batches BEGIN SELECT RAISE(ABORT, 'no batch'); END");
  // Calls the manager directly because process would mark the expected failure as a test failure.
  auto outcome = manager->ProcessChannelInBatches(ctx_, ch, {playlist("videos", {"a", "b"})}, nullptr,
                                                  [](const base::Error&) {});
  ASSERT_FALSE(outcome);
  EXPECT_THAT(outcome.error().text(), ::testing::HasSubstr("no batch"));
  EXPECT_EQ(scalar<int64_t>("SELECT COUNT(*) FROM videos"), 0);
  // The discovery count is stored apart from the batch transaction, so it survives the rollback.
  // The cycle start stays 0, since no batch was created to begin it.
  EXPECT_EQ(channel(ch.ID).DiscoveryVideoCount, 2);
  EXPECT_EQ(channel(ch.ID).DiscoveryCycleStartBatch, 0);
}

TEST_F(BatchManagerTest, progressRecordsOfActiveBatches) {
  batchWith({15, 15});
  // Has to run before the next batch is made, because it completes every batch in the table.
  sql("UPDATE sync_batches SET status = 'complete'");
  // Of the twelve, 5, 10 and 13 are not past metadata, which leaves 9, and 9 of 12 gives the
  // progress of 75.
  auto batch = batchWith({5, 10, 13, 15, 20, 23, 25, 30, 33, 35, 99, 99}, "cur");
  sql("UPDATE channels SET discovery_video_count = 40, discovery_cycle_start_batch = 1, title = 'Mine'");
  ASSERT_TRUE(manager->UpdateBatchProgress(ctx_, batch.ID));
  EXPECT_EQ(scalar<int64_t>("SELECT metadata_completed FROM sync_batches WHERE id = ?", {batch.ID}), 9);

  auto status = manager->GetChannelBatchStatus(ctx_, ch.ID);
  ASSERT_TRUE(status) << status.error().text();
  ASSERT_TRUE(status->has_value());
  const BatchStatus& s = **status;
  EXPECT_EQ(s.ChannelID, ch.ID);
  // The lookup for one channel leaves the title empty; the listing of all batches below fills it
  // in.
  EXPECT_EQ(s.ChannelTitle, "");
  EXPECT_EQ(s.CurrentBatch, 2);
  EXPECT_EQ(s.TotalBatches, 2);
  EXPECT_DOUBLE_EQ(s.BatchProgress, 75);
  EXPECT_EQ(s.MetadataCount, 9);
  EXPECT_EQ(s.TotalInBatch, 12);
  EXPECT_EQ(s.Status, "active");
  EXPECT_EQ(s.DiscoveryTotal, 40);
  // Both batches lie in the cycle that starts at 1, so this is 2 + 12, whereas the fields ending
  // in InBatch cover the active batch alone.
  EXPECT_EQ(s.TotalQueued, 14);
  EXPECT_EQ(s.MetadataFailedInBatch, 1);
  EXPECT_EQ(s.InProgressInBatch, 2);
  EXPECT_EQ(s.DownloadFailedInBatch, 1);
  EXPECT_EQ(s.UploadFailedInBatch, 1);
  EXPECT_EQ(s.RejectedInBatch, 2);
  EXPECT_EQ(s.MetadataRetrievedInBatch, 1);

  auto all = manager->GetAllBatchStatuses(ctx_);
  ASSERT_TRUE(all) << all.error().text();
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].ChannelTitle, "Mine");
  EXPECT_EQ((*all)[0].DiscoveryTotal, 40);
  nlohmann::ordered_json json = (*all)[0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // ordered_json keeps keys in the order they were inserted, so this fixes their order as well as
  // their names.
  EXPECT_THAT(keys, ElementsAre("channelId", "channelTitle", "currentBatch", "totalBatches", "batchProgress",
                                "metadataCount", "totalInBatch", "status", "discoveryTotal", "totalQueued",
                                "metadataFailedInBatch", "inProgressInBatch", "downloadFailedInBatch",
                                "uploadFailedInBatch", "rejectedInBatch", "metadataRetrievedInBatch"));
}

TEST_F(BatchManagerTest, noActiveBatchGivesNoRecord) {
  auto status = manager->GetChannelBatchStatus(ctx_, ch.ID);
  ASSERT_TRUE(status);
  // Having no active batch is a successful result with an empty optional, not an error.
  EXPECT_FALSE(status->has_value());
  auto all = manager->GetAllBatchStatuses(ctx_);
  ASSERT_TRUE(all);
  EXPECT_THAT(*all, IsEmpty());
}

TEST_F(BatchManagerTest, onlyAPositiveBatchSizeIsTaken) {
  manager->SetBatchSize(0);
  manager->SetBatchSize(-3);
  // Zero and negative sizes are ignored without an error, and the default of 250 stays in force.
  EXPECT_EQ(manager->batchSize(), 250);
  manager->SetBatchSize(2);
  auto outcome = process({playlist("videos", {"a", "b", "c"})});
  EXPECT_EQ(outcome.queued, 2);
  // Two of the three videos fill the batch, and the one left over keeps the window open.
  EXPECT_FALSE(outcome.windowDone);
}

}  // namespace
}  // namespace library
