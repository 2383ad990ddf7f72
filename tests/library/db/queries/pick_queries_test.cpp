/*
 * Exercises the picks, the queries that hand a waiting video to a worker by moving it to a working
 * status and returning the changed row. Rows get chosen ids, statuses, batches and retry counts
 * and are then picked until the no-rows error, so the collected ids give the order. The last tests
 * let many threads pick from one queue and compare what they received with the database.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "library/db/sqlite_error.h"
#include "library/db/video_status.h"
#include "store_fixture.h"

namespace queries {
namespace {

using PickFn = base::Result<Video> (Queries::*)(const base::Context&) const;

class PickQueriesTest : public StoreTest {
 protected:
  // A video with a chosen id, status, batch and retry count.
  void put(int64_t id, int64_t status, std::optional<int64_t> batch = std::nullopt, int64_t retries = 0) {
    // Writes the row directly so that id, status and retry count can be chosen. The fixed reason,
    // progress and skip kind show that a pick leaves them alone.
    sql("INSERT INTO videos (id, channel_id, youtube_id, status_id, batch_id, retry_count, failure_reason, "
        "progress_percentage, skip_kind) VALUES (?, 1, ?, ?, ?, ?, 'earlier failure', 0.5, 'kind')",
        {id, "v" + std::to_string(id), status, batch, retries});
  }

  // Ends because a successful pick takes the row out of its source status. Other errors end it
  // too, but anything except ErrNoRows fails the test.
  std::vector<int64_t> drain(PickFn pick) {
    std::vector<int64_t> ids;
    while (true) {
      auto picked = (q().*pick)(ctx_);
      if (!picked) {
        EXPECT_TRUE(base::is(picked.error(), db::ErrNoRows)) << picked.error().text();
        return ids;
      }
      ids.push_back(picked->ID);
    }
  }
};

TEST_F(PickQueriesTest, eachPickMovesItsSourceStatusToItsWorkingStatus) {
  struct Case {
    PickFn pick;
    int64_t from, to;
  };
  for (const Case& c : std::vector<Case>{
           {&Queries::PickQueuedVideoForMetadata, db::kStatusQueued, db::kStatusRetrievingMetadata},
           {&Queries::PickMetadataReadyVideo, db::kStatusMetadataRetrieved, db::kStatusDownloading},
           {&Queries::PickDownloadedVideo, db::kStatusDownloaded, db::kStatusUploading},
           {&Queries::PickQueuedVideo, db::kStatusQueued, db::kStatusRetrievingMetadata},
       }) {
    sql("DELETE FROM videos");
    // Videos 1 and 2 have lower ids than 3 but the wrong status: one is already being worked on,
    // the other waits for a different stage.
    put(1, c.to);
    put(2, c.from == db::kStatusQueued ? db::kStatusMetadataRetrieved : db::kStatusQueued);
    put(3, c.from);
    auto picked = (q().*c.pick)(ctx_);
    ASSERT_TRUE(picked.has_value()) << picked.error().text();
    EXPECT_EQ(picked->ID, 3);
    EXPECT_EQ(picked->StatusID, c.to);
    EXPECT_TRUE(isRecent(picked->UpdatedAt));
    EXPECT_EQ(picked->FailureReason, "earlier failure");
    EXPECT_EQ(picked->ProgressPercentage, 0.5);
    EXPECT_EQ(picked->SkipKind, "kind");
    EXPECT_EQ(video(3).StatusID, c.to);
    EXPECT_TRUE(base::is((q().*c.pick)(ctx_), db::ErrNoRows));
  }
}

TEST_F(PickQueriesTest, theStagePicksTakeTheOldestBatchFirstAndUnbatchedVideosLast) {
  for (auto [pick, status] : {std::pair{&Queries::PickQueuedVideoForMetadata, db::kStatusQueued},
                              std::pair{&Queries::PickMetadataReadyVideo, db::kStatusMetadataRetrieved}}) {
    sql("DELETE FROM videos");
    // The unbatched video has the lowest id and 50 is written before 45, so neither id nor
    // insertion order gives the expected list: batch 3 with 45 and 50, batch 7 with 40, then 10.
    put(10, status);
    put(40, status, 7);
    put(50, status, 3);
    put(45, status, 3);
    EXPECT_EQ(drain(pick), (std::vector<int64_t>{45, 50, 40, 10}));
  }
}

TEST_F(PickQueriesTest, uploadsAndThePlainQueuePickGoByIdAlone) {
  // Ordering by batch would give 40, 10, 20 here and 12, 11 below; the expected lists follow the
  // ids instead.
  put(10, db::kStatusDownloaded, 9);
  put(40, db::kStatusDownloaded, 1);
  put(20, db::kStatusDownloaded);
  EXPECT_EQ(drain(&Queries::PickDownloadedVideo), (std::vector<int64_t>{10, 20, 40}));
  put(11, db::kStatusQueued, 9);
  put(12, db::kStatusQueued, 1);
  EXPECT_EQ(drain(&Queries::PickQueuedVideo), (std::vector<int64_t>{11, 12}));
}

TEST_F(PickQueriesTest, videosAtTheRetryLimitStayExceptForUploads) {
  struct Case {
    PickFn pick;
    int64_t status;
    bool limited;
  };
  for (const Case& c :
       std::vector<Case>{{&Queries::PickQueuedVideoForMetadata, db::kStatusQueued, true},
                         {&Queries::PickMetadataReadyVideo, db::kStatusMetadataRetrieved, true},
                         {&Queries::PickQueuedVideo, db::kStatusQueued, true},
                         {&Queries::PickDownloadedVideo, db::kStatusDownloaded, false}}) {
    sql("DELETE FROM videos");
    // The limit is 5 retries: 5 and 9 are held back, 4 still passes. Uploads ignore the count and
    // take the three by id.
    put(1, c.status, std::nullopt, 5);
    put(2, c.status, std::nullopt, 9);
    put(3, c.status, std::nullopt, 4);
    std::vector<int64_t> expected = c.limited ? std::vector<int64_t>{3} : std::vector<int64_t>{1, 2, 3};
    EXPECT_EQ(drain(c.pick), expected);
  }
}

TEST_F(PickQueriesTest, thePicksUseTheirIndexes) {
  for (auto [sql, index] :
       {std::pair{"SELECT id FROM videos WHERE status_id = (SELECT id FROM video_status WHERE "
                  "name = 'queued') AND retry_count < 5 ORDER BY batch_id ASC NULLS LAST, id ASC "
                  "LIMIT 1",
                  "idx_videos_status_batch_id"},
        std::pair{"SELECT id FROM videos WHERE status_id = (SELECT id FROM video_status WHERE "
                  "name = 'downloaded') ORDER BY id ASC LIMIT 1",
                  "idx_videos_status_id"}}) {
    auto plan = db_->QueryContext(ctx_, std::string("EXPLAIN QUERY PLAN ") + sql);
    ASSERT_TRUE(plan.has_value());
    std::string details;
    while (plan->next().value()) {
      int64_t id = 0, parent = 0, unused = 0;
      std::string detail;
      ASSERT_TRUE(plan->columns().read(id, parent, unused, detail).finish());
      details += detail + "\n";
    }
    // The space after the name stops a longer index name with the same start from matching. TEMP
    // B-TREE in a plan means SQLite sorts the rows instead of reading them in index order.
    EXPECT_NE(details.find(std::string("INDEX ") + index + " "), std::string::npos) << details;
    EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
  }
}

// Many workers at once: every video goes to exactly one of them, and every
// row a pick returns already shows the working status.
class ConcurrentPickTest : public PickQueriesTest {
 protected:
  // One transaction spares a commit per row. Batches run from 0 to 6, video 13 landing in 13 % 7 =
  // 6, so batch ordering is in play during the race.
  void queue(int count) {
    auto tx = db_->BeginTx(ctx_);
    ASSERT_TRUE(tx.has_value());
    Queries inTx = q().WithTx(*tx);
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(inTx.AddVideoWithBatch(ctx_, {1, "v" + std::to_string(i), "videos", i % 7}).has_value());
    }
    ASSERT_TRUE(tx->Commit());
  }

  // Runs `workers` threads that pick through their own connection of one of
  // `handles` until nothing is left.
  void pickConcurrently(const std::vector<std::shared_ptr<db::Database>>& handles, int workers, int videos) {
    // Guards picked and errors; wrongStatus is atomic because workers raise it without the lock.
    std::mutex mu;
    std::vector<int64_t> picked;
    std::atomic<int> wrongStatus{0};
    std::vector<std::string> errors;
    {
      // The threads join when this block ends, so the checks after it read the shared results
      // without a lock.
      std::vector<std::jthread> threads;
      for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
          auto conn = handles[w % handles.size()]->conn(ctx_);
          if (!conn) {
            std::lock_guard lock(mu);
            errors.push_back(conn.error().text());
            return;
          }
          Queries mine = New(*conn);
          std::vector<int64_t> got;
          while (true) {
            auto video = mine.PickQueuedVideoForMetadata(ctx_);
            if (!video) {
              if (!base::is(video.error(), db::ErrNoRows)) {
                std::lock_guard lock(mu);
                errors.push_back(video.error().text());
              }
              break;
            }
            if (video->StatusID != db::kStatusRetrievingMetadata) ++wrongStatus;
            got.push_back(video->ID);
          }
          // Merging once per worker keeps the mutex out of successful picks. A lock taken for an
          // error was released with its block, so this does not lock twice.
          std::lock_guard lock(mu);
          picked.insert(picked.end(), got.begin(), got.end());
        });
      }
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(wrongStatus.load(), 0);
    // The two sizes tell the failures apart. With 5000 videos, one handed out twice gives 5001
    // picks; one doubled and another lost gives 5000 picks but 4999 distinct ids.
    std::set<int64_t> distinct(picked.begin(), picked.end());
    EXPECT_EQ(picked.size(), static_cast<size_t>(videos)) << "a video was handed out twice or lost";
    EXPECT_EQ(distinct.size(), static_cast<size_t>(videos));
    EXPECT_EQ(q().CountVideosByStatus(ctx_, db::kStatusRetrievingMetadata).value(), videos);
  }
};

TEST_F(ConcurrentPickTest, thirtyTwoWorkersOnTheirOwnConnectionsShareFiveThousandVideos) {
  queue(5000);
  pickConcurrently({db_}, 32, 5000);
}

TEST_F(ConcurrentPickTest, workersOfTwoHandlesShareTheQueueThroughSqlitesLock) {
  // Opens the same file without migrating, as SetUp has done that. The shared data source brings
  // the busy timeout along, so a connection waits up to 30 seconds for the other handle's lock.
  auto second = db::Database::open("sqlite", dataSource());
  ASSERT_TRUE(second.has_value());
  queue(1000);
  pickConcurrently({db_, *second}, 8, 1000);
}

}  // namespace
}  // namespace queries
