/*
 * Fills a fresh library with rows and checks what its read calls make of them: the download list
 * and its fingerprint, the channel list, and the counters for the whole library and per channel.
 * Rows come from the fixture's add helpers, and raw SQL then overwrites status, stamps and flags,
 * so that order and ages are known before a view is read through lib_. One test stops the library
 * first, to tell the reads that still answer from those that fail. The last test calls two plain
 * helpers without a library.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "library/db/video_status.h"

namespace library {
namespace {

using namespace std::chrono_literals;

class ViewsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    build();
  }

  // The returned struct was read before the UPDATE, so it still holds the old status and stamp.
  // Use its ID, and read the row again for anything else.
  queries::Video videoIn(int64_t channelID, const std::string& youtubeID, int64_t status,
                         const std::string& updatedAt) {
    auto v = addVideo(channelID, youtubeID);
    sql("UPDATE videos SET status_id = ?, updated_at = ? WHERE id = ?", {status, updatedAt, v.ID});
    return v;
  }

  DownloadsFingerprint fingerprint() {
    auto f = lib_->GetDownloadsFingerprint();
    // The message is built only when the check fails, so error() is not touched on a good result.
    // The failure is not fatal: the caller goes on with a default value.
    EXPECT_TRUE(f.has_value()) << f.error().text();
    return f.value_or(DownloadsFingerprint{});
  }

  LibraryStats stats() {
    auto s = lib_->GetStats();
    EXPECT_TRUE(s.has_value()) << s.error().text();
    return s.value_or(LibraryStats{});
  }
};

TEST_F(ViewsTest, anEmptyLibraryShowsNothingAndCountsZero) {
  // With no row there is no newest stamp, and the view must answer with an empty string instead of
  // an error.
  EXPECT_EQ(fingerprint(), (DownloadsFingerprint{0, ""}));
  EXPECT_TRUE(lib_->GetDownloads()->empty());
  EXPECT_TRUE(lib_->GetChannelVideoStats()->empty());
  EXPECT_TRUE(lib_->GetChannelInfo()->empty());
  LibraryStats s = stats();
  EXPECT_EQ(s.ChannelCount, 0);
  EXPECT_EQ(s.PendingChannelCount, 0);
  EXPECT_EQ(s.VideoCount, 0);
  EXPECT_EQ(s.ActiveDownloads, 0);
  EXPECT_EQ(s.ActiveUploads, 0);
}

TEST_F(ViewsTest, theFingerprintChangesOnlyWithTheCountOrANewerWholeSecond) {
  auto ch = addChannel("UC_fp");
  videoIn(ch.ID, "newest", db::kStatusQueued, "2026-05-01 10:00:00");
  auto other = videoIn(ch.ID, "older", db::kStatusQueued, "2026-05-01 09:59:55");
  const DownloadsFingerprint first = fingerprint();
  EXPECT_EQ(first, (DownloadsFingerprint{2, "2026-05-01 10:00:00"}));

  // The older row changes status and catches up with the newest second. Count stays 2 and the
  // newest stamp stays 10:00:00, so the fingerprint can't show the change.
  sql("UPDATE videos SET status_id = 10, updated_at = '2026-05-01 10:00:00' WHERE id = ?", {other.ID});
  EXPECT_EQ(fingerprint(), first) << "a change in the same second as the newest stamp";

  sql("UPDATE videos SET status_id = 15, updated_at = '2026-05-01 10:00:01' WHERE id = ?", {other.ID});
  EXPECT_EQ(fingerprint(), (DownloadsFingerprint{2, "2026-05-01 10:00:01"}));

  // The engine's own status writes stamp the database's now.
  sql("UPDATE videos SET updated_at = datetime('now', '-2 seconds')");
  const DownloadsFingerprint stamped = fingerprint();
  // Stamps hold whole seconds. Had the rows not been set two seconds back, this write could fall
  // in the same second and LatestUpdate would look unchanged.
  ASSERT_TRUE(lib_->transitionVideoStatus(other.ID, db::kStatusQueued, ""));
  EXPECT_NE(fingerprint().LatestUpdate, stamped.LatestUpdate);

  addVideo(ch.ID, "added");
  EXPECT_EQ(fingerprint().Count, 3);
}

TEST_F(ViewsTest, theListShowsWorkToDoThenUploadedThenSkippedEachNewestFirst) {
  auto ch = addChannel("UC_list");
  videoIn(ch.ID, "uploaded", db::kStatusUploaded, "2026-05-01 10:00:01");
  videoIn(ch.ID, "skipped", db::kStatusRejected, "2026-05-01 10:00:02");
  videoIn(ch.ID, "queued", db::kStatusQueued, "2026-05-01 10:00:03");
  // This row has the oldest stamp but is expected second, ahead of both uploads: the group counts
  // before the stamp.
  videoIn(ch.ID, "failed", db::kStatusDownloadFailed, "2026-05-01 09:00:00");
  videoIn(ch.ID, "uploaded_late", db::kStatusUploaded, "2026-05-01 11:00:00");

  auto list = lib_->GetDownloads();
  ASSERT_TRUE(list.has_value()) << list.error().text();
  std::vector<std::string> order;
  for (const VideoInfo& v : *list) order.push_back(v.YoutubeID);
  EXPECT_EQ(order, (std::vector<std::string>{"queued", "failed", "uploaded_late", "uploaded", "skipped"}));
}

TEST_F(ViewsTest, aListRecordReadsItsRowItsFilesAndItsStoredMetadata) {
  auto ch = addChannel("UC_record");
  auto full = addVideo(ch.ID, "full");
  // The reason has a CR LF break to show that the list keeps the first line without the CR. The
  // duration is stored as 212.0 and must still be read as the integer 212.
  sql("UPDATE videos SET status_id = 23, failure_reason = ?, progress_percentage = 0.25, retry_count = 2, "
      "dedup_override = 1, skip_kind = 'live', tab = 'shorts', metadata = ?, updated_at = '2026-05-01 "
      "10:00:00', published_at = '2026-04-01 08:00:00' WHERE id = ?",
      {"first line\r\nsecond line",
       R"({"duration": 212.0, "width": 1920, "height": 1080, "view_count": 7, "like_count": 3,
           "description": "about it"})",
       full.ID});
  // The list adds up the sizes of a video's files: 1000 + 24 gives the 1024 expected below.
  ASSERT_TRUE(q().AddFile(ctx_, {full.ID, "UC_record/full/a.mp4", 1000, "sha256:00"}));
  ASSERT_TRUE(q().AddFile(ctx_, {full.ID, "UC_record/full/a.m4a", 24, "sha256:01"}));
  // Broken JSON must not fail the whole list. The row stays in it, and the fields read from
  // metadata fall back to 0 or an empty text.
  auto unreadable = addVideo(ch.ID, "unreadable");
  sql("UPDATE videos SET status_id = 42, metadata = '{not json', updated_at = '2026-05-01 09:00:00' WHERE "
      "id = ?",
      {unreadable.ID});
  // No channel has this id. The video must still be listed, with an empty channel title, and not
  // vanish for want of a channel row.
  auto orphan = addVideo(ch.ID + 100, "orphan");
  sql("UPDATE videos SET updated_at = '2026-05-01 08:00:00' WHERE id = ?", {orphan.ID});

  auto list = lib_->GetDownloads();
  ASSERT_TRUE(list.has_value()) << list.error().text();
  ASSERT_EQ(list->size(), 3u);

  // The stamps 10:00, 09:00 and 08:00 fix the positions: full is 0, unreadable is 1, orphan is 2.
  const VideoInfo& f = (*list)[0];
  EXPECT_EQ(f.YoutubeID, "full");
  EXPECT_EQ(f.ChannelTitle, "title UC_record");
  EXPECT_EQ(f.StatusTitle, "Download Error");
  EXPECT_EQ(f.FailureReason, "first line");
  EXPECT_DOUBLE_EQ(f.Progress, 0.25);
  EXPECT_EQ(f.RetryCount, 2);
  EXPECT_TRUE(f.DedupOverride);
  EXPECT_EQ(f.SkipKind, "live");
  EXPECT_EQ(f.Tab, "shorts");
  EXPECT_EQ(f.FileSize, 1024);
  EXPECT_EQ(f.Duration, 212);
  EXPECT_EQ(f.Width, 1920);
  EXPECT_EQ(f.Height, 1080);
  EXPECT_EQ(f.ViewCount, 7);
  EXPECT_EQ(f.LikeCount, 3);
  EXPECT_EQ(f.Description, "about it");
  EXPECT_EQ(base::formatDbStamp(f.Updated), "2026-05-01 10:00:00");
  EXPECT_EQ(base::formatDbStamp(f.Published), "2026-04-01 08:00:00");

  const VideoInfo& u = (*list)[1];
  EXPECT_EQ(u.StatusTitle, "Unknown");
  EXPECT_EQ(u.Duration, 0);
  EXPECT_EQ(u.Description, "");
  EXPECT_EQ(u.FileSize, 0);

  const VideoInfo& o = (*list)[2];
  EXPECT_EQ(o.ChannelTitle, "");
  EXPECT_EQ(o.Published, base::kZeroTime);
  EXPECT_DOUBLE_EQ(o.Progress, 0);
}

TEST_F(ViewsTest, countersTakeTheDownloadAndUploadRanges) {
  auto a = addChannel("UC_a");
  auto b = addChannel("UC_b");
  int n = 0;
  // One status lies below the download range, three lie in it, two in the upload range, and 35
  // comes twice as uploaded. The running number in the name keeps the two 35s apart.
  for (int64_t status : {5, 20, 23, 25, 30, 33, 35, 35}) {
    videoIn(a.ID, "a" + std::to_string(n++), status, "2026-05-01 10:00:00");
  }
  videoIn(b.ID, "b_up", db::kStatusUploaded, "2026-05-01 10:00:00");
  videoIn(b.ID, "b_skip", db::kStatusRejected, "2026-05-01 10:00:00");
  // Counts towards ChannelCount but has no entry in the per-channel result.
  addChannel("UC_empty");

  LibraryStats s = stats();
  EXPECT_EQ(s.ChannelCount, 3);
  EXPECT_EQ(s.VideoCount, 10);
  EXPECT_EQ(s.ActiveDownloads, 3) << "20, 23 and 25";
  EXPECT_EQ(s.ActiveUploads, 2) << "30 and 33";

  auto perChannel = lib_->GetChannelVideoStats();
  ASSERT_TRUE(perChannel.has_value()) << perChannel.error().text();
  ASSERT_EQ(perChannel->size(), 2u) << "a channel without videos is left out";
  // The result is looked up by channel id. Of the eight videos of this channel only the two with
  // status 35 are uploaded.
  EXPECT_EQ(perChannel->at(a.ID).Total, 8);
  EXPECT_EQ(perChannel->at(a.ID).Uploaded, 2);
  EXPECT_EQ(perChannel->at(b.ID).Total, 2);
  EXPECT_EQ(perChannel->at(b.ID).Uploaded, 1);
}

TEST_F(ViewsTest, pendingChannelsAreThoseThePollWouldTakeNow) {
  addChannel("UC_never");
  auto recent = addChannel("UC_recent");
  auto old = addChannel("UC_old");
  auto forced = addChannel("UC_forced");
  auto disabled = addChannel("UC_disabled");
  addChannel("UC_unconfigured", "token", false);
  // A check is due 60 minutes after the last one, so 20 minutes is too recent and the 2 hours
  // below are overdue. The forced channel is as recent as the others and is pending through its
  // flag alone.
  sql("UPDATE channels SET last_checked_at = datetime('now', '-20 minutes') WHERE id IN (?, ?, ?)",
      {recent.ID, forced.ID, disabled.ID});
  sql("UPDATE channels SET last_checked_at = datetime('now', '-2 hours') WHERE id = ?", {old.ID});
  sql("UPDATE channels SET force_check = 1 WHERE id = ?", {forced.ID});
  sql("UPDATE channels SET disabled = 1 WHERE id = ?", {disabled.ID});

  LibraryStats s = stats();
  EXPECT_EQ(s.ChannelCount, 6);
  // The disabled and the unconfigured channel are among the six but not among the pending ones.
  EXPECT_EQ(s.PendingChannelCount, 3) << "never checked, checked 2 h ago, forced";
}

TEST_F(ViewsTest, theChannelListShowsTheTimeToTheNextCheckAndTheClaimsOnlyWithDedup) {
  auto recent = addChannel("UC_recent", "tok_recent");
  auto old = addChannel("UC_old");
  auto never = addChannel("UC_never");
  sql("UPDATE channels SET last_checked_at = datetime('now', '-20 minutes') WHERE id = ?", {recent.ID});
  sql("UPDATE channels SET last_checked_at = datetime('now', '-2 hours'), disabled = 1, sync_tabs = "
      "'no_shorts' WHERE id = ?",
      {old.ID});
  for (int64_t id : {recent.ID, old.ID}) {
    for (std::string claim : {"c1", "c2"}) {
      queries::InsertZentriClaimParams params;
      params.ChannelID = id;
      // The channel id is added to keep claim ids different between channels: id 7 gives c17 and
      // c27.
      params.ClaimID = claim + std::to_string(id);
      ASSERT_TRUE(q().InsertZentriClaim(ctx_, params));
    }
  }
  // Both channels hold two claims, but only this one has de-duplication on, so the counts below
  // must be 2 and 0.
  ASSERT_TRUE(q().SetChannelDedupEnabled(ctx_, recent.ID));

  auto list = lib_->GetChannelInfo();
  ASSERT_TRUE(list.has_value()) << list.error().text();
  ASSERT_EQ(list->size(), 3u);

  const ChannelInfo& r = (*list)[0];
  EXPECT_EQ(r.YoutubeID, "UC_recent");
  EXPECT_EQ(r.AccessToken, "tok_recent");
  EXPECT_TRUE(r.Configured);
  // 60 minutes less the 20 gone leaves 40. The stamp is cut to whole seconds and time passes
  // before the read, so a few seconds less are accepted.
  EXPECT_LE(r.TimeToNextCheck, 40min);
  EXPECT_GT(r.TimeToNextCheck, 40min - 5s);
  EXPECT_TRUE(r.DedupEnabled);
  EXPECT_EQ(r.DedupClaimCount, 2);

  const ChannelInfo& o = (*list)[1];
  // Two hours is past the interval, and the remainder stops at zero instead of going negative.
  EXPECT_EQ(o.TimeToNextCheck, 0s);
  EXPECT_TRUE(o.Disabled);
  EXPECT_EQ(o.SyncTabs, "no_shorts");
  EXPECT_EQ(o.DedupClaimCount, 0) << "claims are counted only with de-duplication on";

  const ChannelInfo& n = (*list)[2];
  EXPECT_EQ(n.YoutubeID, never.YoutubeID);
  EXPECT_FALSE(n.LastChecked.has_value());
  EXPECT_EQ(n.TimeToNextCheck, 0s);
}

TEST_F(ViewsTest, theChannelListAndTheFingerprintAnswerAfterTheStop) {
  auto ch = addChannel("UC_after");
  addVideo(ch.ID, "v");
  lib_->StopProcessing();

  auto channels = lib_->GetChannelInfo();
  ASSERT_TRUE(channels.has_value()) << channels.error().text();
  EXPECT_EQ(channels->size(), 1u);
  EXPECT_EQ(fingerprint().Count, 1);

  // These three must report an error after the stop. An empty list or zero counts would look like
  // an empty library.
  EXPECT_FALSE(lib_->GetDownloads().has_value());
  EXPECT_FALSE(lib_->GetChannelVideoStats().has_value());
  EXPECT_FALSE(lib_->GetStats().has_value());
}

TEST(ViewHelpers, theTimeToTheNextCheckNeverGoesBelowZero) {
  // One fixed time serves both arguments, so the results can be compared exactly.
  const base::TimePoint now = base::FakeClock().now();
  EXPECT_EQ(timeToNextCheck(now - 20min, now), 40min);
  // 60 minutes less 120 would be -60, which is raised to 0. A channel without a last check is due
  // at once as well.
  EXPECT_EQ(timeToNextCheck(now - 2h, now), 0min);
  EXPECT_EQ(timeToNextCheck(std::nullopt, now), 0min);
  EXPECT_EQ(firstLine("one\ntwo"), "one");
  // Only the line break goes, together with its CR. Spaces at both ends are part of the line and
  // stay.
  EXPECT_EQ(firstLine(" kept as it is \r\n"), " kept as it is ");
}

}  // namespace
}  // namespace library
