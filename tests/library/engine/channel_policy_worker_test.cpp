// The channel policy against a download the pool is running: the work on a
// video the channel no longer wants is cancelled, and the video ends
// skipped with the policy's kind, never failed and never retried.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "queue_drain.h"
#include "stage_fixture.h"

namespace library {
namespace {

using namespace std::chrono_literals;

struct PolicyChange {
  const char* name;
  std::function<base::Status(Library&, int64_t channelID)> apply;
  std::string kind;
  std::string reason;
};

class PolicyOnRunningWorkTest : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    recordStatusWrites();
  }

  // Moves the fake clock on while anything waits on it, until `done`.
  bool until(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      if (clock_.pendingTimers() > 0) clock_.advance(100ms);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // The stage a pool runs, as these tests see it.
  struct Stage {
    fakes::Json run;        // the yt-dlp runs of the stage
    int64_t pickedStatus;   // what the pool picks
    int64_t workingStatus;  // what the pick leaves
    int64_t failedStatus;   // what a failure would write
  };

  // For each policy change in turn: a short the pool is working on, yt-dlp
  // running until it is stopped, when the change comes.
  void expectEachChangeEndsTheRunningWorkSkipped(ErrorQueuePtr pool, const Stage& stage) {
    const std::string tabsReason = "creator disabled by content settings";
    const std::vector<PolicyChange> changes = {
        {"disabling its channel", [](Library& lib, int64_t id) { return lib.SetChannelDisabled(id, true); },
         "channel_disabled", "channel disabled"},
        {"its channel syncing only regular videos",
         [](Library& lib, int64_t id) { return lib.SetChannelSyncTabs(id, "videos_only"); },
         "creator_disabled", tabsReason},
        {"every channel syncing only regular videos",
         [](Library& lib, int64_t) { return lib.SetAllChannelsSyncTabs("videos_only"); }, "creator_disabled",
         tabsReason},
    };
    fake_.add({.match = stage.run, .steps = {fakes::waitForever()}});
    QueueDrain errors(std::move(pool));
    auto stop = shutdownOnExit();

    int runs = 0;
    for (size_t i = 0; i < changes.size(); ++i) {
      const PolicyChange& change = changes[i];
      SCOPED_TRACE(change.name);
      sql("UPDATE channels SET disabled = 0, sync_tabs = 'all' WHERE id = ?", {channel_.ID});
      const std::string id = "short0000" + std::to_string(i) + "x";
      writeMetadata(id, info(id));
      queries::Video v = picked(id, stage.pickedStatus);
      sql("UPDATE videos SET tab = 'shorts', retry_count = 2 WHERE id = ?", {v.ID});

      ++runs;
      ASSERT_TRUE(until([&] { return runsOf(stage.run) == runs && lib_->ActiveVideoWorkCount() == 1; }))
          << "yt-dlp did not start";
      ASSERT_EQ(video(v.ID).StatusID, stage.workingStatus);

      ASSERT_TRUE(change.apply(*lib_, channel_.ID));

      // The worker lets go once it has written its outcome.
      ASSERT_TRUE(until([&] { return lib_->takeVideoBackFromWorker(v.ID, 1ms); }));
      ASSERT_TRUE(until([&] { return video(v.ID).StatusID == db::kStatusRejected; }));
      queries::Video row = video(v.ID);
      EXPECT_EQ(row.SkipKind, change.kind);
      EXPECT_EQ(row.FailureReason, change.reason);
      EXPECT_EQ(row.RetryCount, 2) << "no retry is counted";
      EXPECT_EQ(timesWritten(v.ID, stage.failedStatus), 0);
      EXPECT_EQ(lib_->ActiveVideoWorkCount(), 0u);
    }
    EXPECT_EQ(errors.count(), 0u);
  }
};

TEST_F(PolicyOnRunningWorkTest, aRunningDownloadOfAVideoThatBecomesUnwantedIsCancelledAndEndsSkipped) {
  expectEachChangeEndsTheRunningWorkSkipped(
      lib_->ProcessDownloads(),
      {downloadRun(), db::kStatusMetadataRetrieved, db::kStatusDownloading, db::kStatusDownloadFailed});
}

TEST_F(PolicyOnRunningWorkTest, aRunningMetadataFetchOfAVideoThatBecomesUnwantedIsCancelledAndEndsSkipped) {
  expectEachChangeEndsTheRunningWorkSkipped(
      lib_->ProcessMetadata(),
      {metadataRun(), db::kStatusQueued, db::kStatusRetrievingMetadata, db::kStatusMetadataFailed});
}

}  // namespace
}  // namespace library
