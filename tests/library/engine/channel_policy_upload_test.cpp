// The channel policy against an upload the pool is running: the upload of a
// video the channel no longer wants is cancelled, and the video ends
// skipped with the policy's kind, never failed.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "queue_drain.h"
#include "upload_fixture.h"

namespace library {
namespace {

using namespace std::chrono_literals;

// About 10 KiB/s on a clock that stands still: the transfer goes on until
// it is cancelled.
constexpr double kSlowLimitMBps = 0.01;
constexpr size_t kSlowPackageBytes = 600000;

struct PolicyChange {
  const char* name;
  std::function<base::Status(Library&, int64_t channelID)> apply;
  std::string kind;
};

class PolicyOnRunningUploadTest : public UploadPeerTest {
 protected:
  void SetUp() override {
    UploadPeerTest::SetUp();
    recordStatusWrites();
  }
};

TEST_F(PolicyOnRunningUploadTest, aRunningUploadOfAVideoThatBecomesUnwantedIsCancelledAndEndsSkipped) {
  const std::vector<PolicyChange> changes = {
      {"disabling its channel", [](Library& lib, int64_t id) { return lib.SetChannelDisabled(id, true); },
       "channel_disabled"},
      {"its channel syncing only regular videos",
       [](Library& lib, int64_t id) { return lib.SetChannelSyncTabs(id, "videos_only"); },
       "creator_disabled"},
  };
  Library& lib = buildEngine();
  lib.SetUploadRateLimit(kSlowLimitMBps);
  QueueDrain drain(lib.ProcessUploads());
  auto stop = shutdownOnExit();

  for (size_t i = 0; i < changes.size(); ++i) {
    const PolicyChange& change = changes[i];
    SCOPED_TRACE(change.name);
    sql("UPDATE channels SET disabled = 0, sync_tabs = 'all' WHERE id = ?", {channel_.ID});
    queries::Video v = downloadedVideo("slowShort0" + std::to_string(i), kSlowPackageBytes);
    sql("UPDATE videos SET tab = 'shorts' WHERE id = ?", {v.ID});
    setStatus(v.ID, db::kStatusDownloaded);
    // The idle pool waits on the clock; the transfer then waits on it too.
    ASSERT_TRUE(driveUntil([&] { return logs_->findAll("tus stream synchronized").size() == i + 1; }))
        << "the transfer did not start";

    ASSERT_TRUE(change.apply(lib, channel_.ID));

    // The worker lets go once it has written its outcome.
    ASSERT_TRUE(driveUntil([&] { return lib.takeVideoBackFromWorker(v.ID, 1ms); }));
    ASSERT_TRUE(driveUntil([&] { return video(v.ID).StatusID == db::kStatusRejected; }));
    EXPECT_EQ(video(v.ID).SkipKind, change.kind);
    EXPECT_EQ(timesWritten(v.ID, db::kStatusUploadFailed), 0);
    EXPECT_EQ(timesWritten(v.ID, db::kStatusUploaded), 0);
  }
  EXPECT_EQ(drain.count(), 0u);
}

}  // namespace
}  // namespace library
