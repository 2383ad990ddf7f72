/*
 * Checks the sync statistics, whose day ranges are given in local time while the database holds
 * UTC stamps, and the disk space report. The fixture sets a fixed time zone, and tests add videos
 * with a chosen status and stamp before asking for totals or daily figures through an engine on
 * the same database. Ranges run from the first local midnight up to, but not including, the
 * midnight after the last day. JSON results are compared as text, so field names and their order
 * are part of what is checked.
 */
#include "library/intake/sync_stats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "base/log/capturing_handler.h"
#include "library/db/queries/store_fixture.h"
#include "library/intake/disk_space_info.h"
#include "library/intake/test_engine.h"

namespace library {
namespace {

// Runs the test in a zone two hours ahead of UTC, without daylight saving.
class LocalZone {
 public:
  // POSIX zone texts count westward, so "UTC-2" means two hours ahead of UTC. The old value is
  // copied because setenv may invalidate the pointer that getenv returned.
  explicit LocalZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // Restores the old value, and removes the variable if there was none, since an empty TZ is not
  // the same as an unset one. The setting belongs to the whole process and would otherwise leak
  // into later tests.
  ~LocalZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// Midnight in the zone in force at the time of the call, so it gives the expected instants only
// while the fixture's zone is set.
base::TimePoint localDay(const char* date) { return base::parseLocalDate(date).value(); }

class SyncStatsTest : public queries::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Comes after the base SetUp because the engine works on the database opened there.
    engine = std::make_unique<testing::TestEngine>(db_, base::log::Logger());
  }

  // A video of `channelID` last updated at the UTC stamp `updatedAt`.
  void video(int64_t channelID, int64_t status, const std::string& updatedAt,
             const std::string& skipKind = "", const std::string& reason = "") {
    // The row is added first and then overwritten with plain SQL, which gives it exactly the stamp
    // the test needs. The counter runs across channels, so no video id repeats.
    auto v = addVideo(channelID, "v" + std::to_string(++videos));
    sql("UPDATE videos SET status_id = ?, updated_at = ?, skip_kind = ?, failure_reason = ? WHERE id = ?",
        {status, updatedAt, skipKind, reason, v.ID});
  }

  // The second date is the day after the last one counted: for 2 May alone, pass 2 May and 3 May.
  SyncStats stats(const char* from, const char* dayAfterLast) {
    auto s = GetSyncStats(*engine, localDay(from), localDay(dayAfterLast));
    EXPECT_TRUE(s) << s.error().text();
    return s.value_or(SyncStats{});
  }

  // As a member it is set before SetUp and the test body run, and as the first one declared here
  // it is restored after the engine is destroyed.
  LocalZone zone{"UTC-2"};
  std::unique_ptr<testing::TestEngine> engine;
  int videos = 0;
};

TEST_F(SyncStatsTest, boundsAreLocalMidnightsWrittenInUtc) {
  auto [from, to] =
      utcBoundsFromLocalDates(localDay("2024-05-02"), localDay("2024-05-03") + std::chrono::hours(5));
  // Local midnight on 2 May is 22:00 UTC on 1 May. The end was given as 05:00 on 3 May and is cut
  // back to that day's midnight, 22:00 UTC on 2 May.
  EXPECT_EQ(from, "2024-05-01 22:00:00");
  EXPECT_EQ(to, "2024-05-02 22:00:00");
}

TEST_F(SyncStatsTest, anEmptyRangeGivesTheZeroRecordAndNoDays) {
  nlohmann::ordered_json json = stats("2024-05-01", "2024-05-03");
  // Empty groups appear as {} and [] and not as null or missing fields.
  EXPECT_EQ(json.dump(),
            R"({"totalVideos":0,"uploaded":0,"failed":0,"skipped":0,"pending":0,"skipReasons":{},)"
            R"("failureReasons":{},"topChannels":[]})");
  auto days = GetDailyStats(*engine, localDay("2024-05-01"), localDay("2024-05-03"));
  ASSERT_TRUE(days);
  EXPECT_EQ(nlohmann::ordered_json(*days).dump(), "[]");
}

TEST_F(SyncStatsTest, theLastLocalDayEndsAtLocalMidnight) {
  auto c = addChannel("UC1");
  video(c.ID, 35, "2024-05-01 22:00:00");  // 00:00 local on 2 May: the first instant
  video(c.ID, 35, "2024-05-02 21:30:00");  // 23:30 local on 2 May
  video(c.ID, 35, "2024-05-02 22:00:00");  // local midnight starting 3 May
  video(c.ID, 35, "2024-05-01 21:59:59");  // still 1 May locally
  // The start counts and the end does not, so the first two videos are in and the other two are
  // out.
  EXPECT_EQ(stats("2024-05-02", "2024-05-03").Uploaded, 2);
}

TEST_F(SyncStatsTest, statusGroupsReasonsAndTopChannels) {
  auto c = addChannel("UC1");
  const std::string at = "2024-05-02 10:00:00";
  // These eight rows hold two uploads (35) and six videos in other states, of which four count as
  // pending.
  for (int64_t status : {5, 10, 15, 25, 20, 30, 35, 35}) video(c.ID, status, at);
  video(c.ID, 13, at, "", "metadata broke");
  video(c.ID, 23, at, "", "metadata broke");
  video(c.ID, 33, at, "", "upload broke");
  video(c.ID, 33, at);
  video(c.ID, 99, at, "members_only", "Join this channel");
  video(c.ID, 99, at, "members_only");
  video(c.ID, 99, at, "user");
  video(c.ID, 99, at);
  SyncStats s = stats("2024-05-02", "2024-05-03");
  // The groups add up to 2 + 4 + 4 + 4 = 14, so two videos appear in the total alone.
  EXPECT_EQ(s.TotalVideos, 16);
  EXPECT_EQ(s.Uploaded, 2);
  EXPECT_EQ(s.Failed, 4);
  EXPECT_EQ(s.Skipped, 4);
  EXPECT_EQ(s.Pending, 4);
  // Skips are grouped by kind and failures by their text. Rows with neither are left out, so both
  // maps add up to 3 although 4 videos were skipped and 4 failed.
  EXPECT_EQ(s.SkipReasons, (std::map<std::string, int64_t>{{"members_only", 2}, {"user", 1}}));
  EXPECT_EQ(s.FailureReasons, (std::map<std::string, int64_t>{{"metadata broke", 2}, {"upload broke", 1}}));
  ASSERT_EQ(s.TopChannels.size(), 1u);
  const ChannelActivity& a = s.TopChannels[0];
  EXPECT_EQ(a.ChannelName, "title UC1");
  EXPECT_EQ(a.Uploaded, 2);
  EXPECT_EQ(a.Failed, 4);
  EXPECT_EQ(a.Skipped, 4);
  // 2 + 4 + 4: a channel's total leaves out its pending videos, unlike TotalVideos.
  EXPECT_EQ(a.Total, 10);
}

TEST_F(SyncStatsTest, onlyTheTenBusiestChannelsAreListedBusiestFirst) {
  for (int i = 0; i < 12; ++i) {
    auto c = addChannel("UC" + std::to_string(i));
    // Channel number i gets i + 1 uploads, so UC11 leads with 12 and the tenth place goes to UC2
    // with 3. UC0, UC1 and the idle channel drop out.
    for (int n = 0; n <= i; ++n) video(c.ID, 35, "2024-05-02 10:00:00");
  }
  auto idle = addChannel("UCidle");
  video(idle.ID, 5, "2024-05-02 10:00:00");
  SyncStats s = stats("2024-05-02", "2024-05-03");
  ASSERT_EQ(s.TopChannels.size(), 10u);
  EXPECT_EQ(s.TopChannels.front().ChannelName, "title UC11");
  EXPECT_EQ(s.TopChannels.front().Total, 12);
  EXPECT_EQ(s.TopChannels.back().ChannelName, "title UC2");
}

TEST_F(SyncStatsTest, daysAreLocalDatesInOrderIncludingDaysOfOtherStatuses) {
  auto c = addChannel("UC1");
  // The stamps are added out of order and two of them fall on another date in UTC than locally, so
  // grouping by the stored date would give different days.
  video(c.ID, 35, "2024-05-01 23:00:00");  // 01:00 local on 2 May
  video(c.ID, 99, "2024-05-02 08:00:00");
  video(c.ID, 23, "2024-05-01 21:00:00");  // 23:00 local on 1 May
  video(c.ID, 5, "2024-05-03 08:00:00");
  auto days = GetDailyStats(*engine, localDay("2024-05-01"), localDay("2024-05-04"));
  ASSERT_TRUE(days) << days.error().text();
  // 3 May is listed with zeros because a video of another status was updated then; a day without
  // any videos gets no entry.
  EXPECT_EQ(nlohmann::ordered_json(*days).dump(),
            R"([{"date":"2024-05-01","uploaded":0,"failed":1,"skipped":0},)"
            R"({"date":"2024-05-02","uploaded":1,"failed":0,"skipped":1},)"
            R"({"date":"2024-05-03","uploaded":0,"failed":0,"skipped":0}])");
}

TEST_F(SyncStatsTest, overallStatsReachFromTheFirstStampToTheEndOfToday) {
  auto c = addChannel("UC1");
  video(c.ID, 35, "2001-01-01 00:00:00");
  video(c.ID, 35, base::formatDbStamp(base::realClock().now()));
  // Lies after the end of today, so it must not be counted.
  video(c.ID, 35, "2200-01-01 00:00:00");
  auto s = GetOverallStats(*engine);
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->Uploaded, 2);
}

TEST_F(SyncStatsTest, statisticsRunAfterTheStopSignalAndNeedADatabase) {
  auto c = addChannel("UC1");
  video(c.ID, 35, "2024-05-02 10:00:00");
  engine->stop();
  // The figures can still be read once the engine has been told to stop.
  EXPECT_EQ(stats("2024-05-02", "2024-05-03").Uploaded, 1);

  testing::TestEngine none(nullptr, base::log::Logger());
  auto s = GetSyncStats(none, localDay("2024-05-02"), localDay("2024-05-03"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "library database is not initialized");
  EXPECT_FALSE(GetDailyStats(none, localDay("2024-05-02"), localDay("2024-05-03")));
}

TEST(DiskSpaceInfoTest, lowBelowTenGibibytes) {
  // Ten times 2^30 bytes. Exactly this much available is enough, one byte less is low.
  constexpr uint64_t kTen = 10'737'418'240;
  DiskSpaceInfo low = diskSpaceInfoOf({.available = kTen - 1, .free = kTen + 5, .total = 3 * kTen});
  EXPECT_TRUE(low.IsLow);
  // Used space is the total minus the free bytes, not minus the available ones: 3 * kTen - (kTen +
  // 5).
  EXPECT_EQ(low.UsedBytes, 2 * kTen - 5);
  DiskSpaceInfo enough = diskSpaceInfoOf({.available = kTen, .free = kTen, .total = kTen});
  EXPECT_FALSE(enough.IsLow);
  EXPECT_DOUBLE_EQ(enough.AvailableGB, 10.0);
  EXPECT_EQ(enough.UsedBytes, 0u);
  EXPECT_EQ(nlohmann::ordered_json(enough).dump(),
            R"({"availableBytes":10737418240,"totalBytes":10737418240,"usedBytes":0,"availableGB":10.0,)"
            R"("isLow":false})");
}

TEST(DiskSpaceInfoTest, theFolderIsMeasuredAndBadPathsFail) {
  testing_support::TempDir dir;
  auto info = checkDiskSpaceImpl(dir.path().string());
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_GT(info->TotalBytes, 0u);
  EXPECT_LE(info->AvailableBytes, info->TotalBytes);
  // The explicit length keeps the zero byte in the string. A system call would stop reading there
  // and measure the existing folder, so such a path has to be refused beforehand.
  EXPECT_FALSE(checkDiskSpaceImpl(dir.path().string() + std::string("\0x", 2)));
  EXPECT_FALSE(checkDiskSpaceImpl((dir / "missing").string()));

  auto log = std::make_shared<base::log::CapturingHandler>();
  LogDiskSpace(base::log::Logger(log), (dir / "missing").string());
  EXPECT_TRUE(log->find("failed to check disk space"));
  LogDiskSpace(base::log::Logger(log), dir.path().string());
  // The message depends on the machine's real disk, so the earlier measurement picks the one to
  // expect.
  auto checked = info->IsLow ? log->find("low disk space") : log->find("disk space check");
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->text("path"), dir.path().string());
}

}  // namespace
}  // namespace library
