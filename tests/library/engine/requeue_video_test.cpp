/*
 * Checks that re-queuing a held video clears its skip, failure and retry state, and that the two
 * duplicate kinds also get an override while a filtered video does not.
 */
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "library/db/video_status.h"

namespace library {
namespace {

class RequeueVideoTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    build();
    channel = addChannel("UC_requeue");
  }

  queries::Channel channel;
};

TEST_F(RequeueVideoTest, aRequeuedVideoIsQueuedAfreshAndAHeldDuplicateGetsItsOverride) {
  struct Case {
    std::string kind;
    int64_t override;
  };
  for (const Case& c : {Case{"duplicate_pending_review", 1}, Case{"duplicate", 1}, Case{"filtered", 0}}) {
    auto v = addVideo(channel.ID, "vid_" + c.kind);
    // Each field to be reset starts with a value that is not its default, so the checks below
    // cannot pass by accident.
    sql("UPDATE videos SET status_id = 99, skip_kind = ?, skip_next_check_at = '2026-01-01 00:00:00', "
        "failure_reason = 'held', retry_count = 5 WHERE id = ?",
        {c.kind, v.ID});
    ASSERT_TRUE(lib_->RequeueVideo(v.ID));
    queries::Video row = video(v.ID);
    EXPECT_EQ(row.StatusID, db::kStatusQueued) << c.kind;
    EXPECT_EQ(row.DedupOverride, c.override) << c.kind;
    EXPECT_EQ(row.SkipKind, "");
    EXPECT_FALSE(row.SkipNextCheckAt.has_value());
    EXPECT_EQ(row.FailureReason, "");
    EXPECT_EQ(row.RetryCount, 0);
  }
  // An unknown ID is reported as an error instead of passing as an update of no rows.
  EXPECT_TRUE(base::is(lib_->RequeueVideo(424242).error(), db::ErrNoRows));
}

}  // namespace
}  // namespace library
