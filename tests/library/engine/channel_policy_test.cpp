/*
 * Drives the channel policy through the engine: each test puts channel and video rows in a chosen
 * state with SQL, calls a setter for the disabled flag or the sync tabs, and reads back the rows.
 * Log records and the pending poll wake show what else the call did. The starting state goes round
 * the setters on purpose, because a setter would already adjust the videos. Across the cases,
 * uploaded videos and skips made for other reasons must survive, while a skip made by the policy
 * is undone once the policy allows the video again.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "engine_fixture.h"
#include "library/db/sqlite_error.h"
#include "library/db/video_status.h"

namespace library {
namespace {

// The three columns the policy writes together. Comparing them as one value catches a status that
// moved while an old kind or reason stayed behind.
struct Row {
  int64_t status = 0;
  std::string kind;
  std::string reason;

  // Memberwise and exact, so " Channel Disabled " and "channel disabled" differ here even though
  // the engine treats them alike.
  friend bool operator==(const Row&, const Row&) = default;
  // GoogleTest prints a failed comparison through this operator, and the case table below uses it
  // for its trace text.
  friend std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.status << " '" << row.kind << "' '" << row.reason << "'";
  }
};

// Empty kind and reason are part of being queued: a requeue that changed only the status would not
// equal this.
const Row kQueued{db::kStatusQueued, "", ""};
const Row kChannelDisabled{db::kStatusRejected, "channel_disabled", "channel disabled"};
const Row kCreatorDisabled{db::kStatusRejected, "creator_disabled", "creator disabled by content settings"};

class ChannelPolicyTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    build();
    channel = addChannel("UC_policy");
  }

  // A video of `channelID` in `status` on `tab`, with retries counted and
  // progress made, as a worked-on video has.
  int64_t videoIn(int64_t channelID, const std::string& youtubeID, int64_t status,
                  const std::string& tab = "videos", const std::string& kind = "",
                  const std::string& reason = "") {
    // The row is added first and then overwritten, which allows a status the engine would reach
    // only by doing the work. The retry count and progress are not zero, so a later check for 0
    // proves that the engine reset them.
    auto v = addVideo(channelID, youtubeID);
    sql("UPDATE videos SET status_id = ?, tab = ?, skip_kind = ?, failure_reason = ?, retry_count = 4, "
        "progress_percentage = 0.5 WHERE id = ?",
        {status, tab, kind, reason, v.ID});
    return v.ID;
  }

  // Reads the video anew on each call, so it can be used before and after a setter.
  Row row(int64_t id) {
    queries::Video v = video(id);
    return {v.StatusID, v.SkipKind, v.FailureReason};
  }

  // What the policy logged; the engine's own threads may log meanwhile.
  size_t policyRecords() {
    // Adds up the four policy messages, so that a test expecting silence can ask for 0 without
    // being disturbed by other records.
    size_t count = 0;
    for (const char* message :
         {"moved unsynced videos to skipped for disabled channel", "requeued skipped videos after re-enable",
          "applied channel sync tabs to videos", "applied sync tabs to all channels"}) {
      count += logs_->findAll(message).size();
    }
    return count;
  }

  // Takes the pending wake, if any: whether there was one.
  bool takeWake() { return lib_->takeChannelPollWake(); }

  // The field `channel` hides the inherited function of that name, hence the qualified call.
  queries::Channel stored(int64_t id) { return StoreTest::channel(id); }

  // A copy taken in SetUp and not refreshed by the setters. Use it for its ID and read changed
  // columns through stored().
  queries::Channel channel;
};

// Covers the round trip. Disabling rejects four of the channel's videos; enabling queues those
// four and one more whose reason text names the same cause.
TEST_F(ChannelPolicyTest, disablingSkipsWhatIsNotUploadedAndEnablingQueuesExactlyThoseAgain) {
  const int64_t queued = videoIn(channel.ID, "v05", db::kStatusQueued);
  const int64_t ready = videoIn(channel.ID, "v15", db::kStatusMetadataRetrieved);
  const int64_t downloading = videoIn(channel.ID, "v20", db::kStatusDownloading);
  const int64_t failed = videoIn(channel.ID, "v23", db::kStatusDownloadFailed);
  const int64_t uploaded = videoIn(channel.ID, "v35", db::kStatusUploaded);
  // The kind says "filtered", but the reason is the policy's own apart from case and outer blanks.
  // Enabling must recognise it by that text and queue it.
  const int64_t filtered =
      videoIn(channel.ID, "vfi", db::kStatusRejected, "videos", "filtered", " Channel Disabled ");
  const int64_t user = videoIn(channel.ID, "vus", db::kStatusRejected, "videos", "user", "Skipped by user");
  auto other = addChannel("UC_other");
  const int64_t elsewhere = videoIn(other.ID, "vel", db::kStatusQueued);
  // Registers running work for one video, so the disable has a context to cancel. The object stays
  // alive so that its context can be examined afterwards.
  TrackedVideoWork download =
      lib_->beginTrackedVideoWork(channel.ID, downloading, lib_->getDownloadWorkCtx());

  ASSERT_TRUE(lib_->SetChannelDisabled(channel.ID, true));

  EXPECT_TRUE(stored(channel.ID).Disabled);
  // The filtered video is not in this list: it was rejected before the disable, so the disable
  // does not count it either.
  for (int64_t id : {queued, ready, downloading, failed}) {
    EXPECT_EQ(row(id), kChannelDisabled) << id;
    EXPECT_EQ(video(id).ProgressPercentage, std::optional<double>(0.0));
    EXPECT_FALSE(video(id).SkipNextCheckAt.has_value());
  }
  EXPECT_EQ(row(uploaded).status, db::kStatusUploaded);
  EXPECT_EQ(row(user).kind, "user");
  EXPECT_EQ(row(elsewhere), kQueued);
  EXPECT_TRUE(download.ctx().done()) << "the running download is cancelled";
  EXPECT_FALSE(takeWake()) << "a disable does not wake the poll";
  auto logged = logs_->find("moved unsynced videos to skipped for disabled channel");
  ASSERT_TRUE(logged.has_value());
  // Four are the queued, ready, downloading and failed videos. Only one of them had tracked work,
  // so one cancellation is logged.
  EXPECT_EQ(logged->text("count"), "4");
  EXPECT_EQ(logged->text("cancelled_active"), "1");

  ASSERT_TRUE(lib_->SetChannelDisabled(channel.ID, false));

  // All five restart from the queue, whatever stage they had reached before; the one that was
  // downloading does not resume there. The retry count goes from 4 to 0, giving each a fresh set
  // of attempts.
  for (int64_t id : {queued, ready, downloading, failed, filtered}) {
    EXPECT_EQ(row(id), kQueued) << id;
    EXPECT_EQ(video(id).RetryCount, 0);
  }
  EXPECT_EQ(row(uploaded).status, db::kStatusUploaded);
  EXPECT_EQ(row(user).kind, "user") << "the user's own skip stays";
  EXPECT_TRUE(takeWake());
  // Taking the wake consumes it, so a second take would reveal a duplicate.
  EXPECT_FALSE(takeWake()) << "one wake";
  // The four videos skipped by the disable plus the one matched by its reason text make 5.
  EXPECT_EQ(logs_->find("requeued skipped videos after re-enable")->text("channel_disabled_count"), "5");
}

TEST_F(ChannelPolicyTest, enablingQueuesAgainOnlyTheTabsTheChannelSyncs) {
  // Disabled while it has no videos, so the rows added below keep exactly the state they are
  // given.
  ASSERT_TRUE(lib_->SetChannelDisabled(channel.ID, true));
  // Written with SQL because the setter is not what is tested here: enabling must read the stored
  // tabs itself.
  sql("UPDATE channels SET sync_tabs = 'no_shorts' WHERE id = ?", {channel.ID});
  const std::string reason = "creator disabled by content settings";
  const int64_t shortVideo =
      videoIn(channel.ID, "vsh", db::kStatusRejected, "shorts", "creator_disabled", reason);
  const int64_t regular =
      videoIn(channel.ID, "vvi", db::kStatusRejected, "videos", "creator_disabled", reason);
  // Combines the loose forms: a tab with a blank and a capital, a kind of "filtered", and a reason
  // in other case. It still counts as a stream held by the policy, and no_shorts allows streams.
  const int64_t stream = videoIn(channel.ID, "vst", db::kStatusRejected, " Streams", "filtered",
                                 " Creator Disabled By Content Settings");
  // With no tab there is nothing to rule the video out, so enabling queues it too.
  const int64_t untabbed = videoIn(channel.ID, "vun", db::kStatusRejected, "", "creator_disabled", reason);
  logs_->clear();

  ASSERT_TRUE(lib_->SetChannelDisabled(channel.ID, false));

  EXPECT_EQ(row(shortVideo), kCreatorDisabled);
  for (int64_t id : {regular, stream, untabbed}) EXPECT_EQ(row(id), kQueued) << id;
  auto logged = logs_->find("requeued skipped videos after re-enable");
  ASSERT_TRUE(logged.has_value());
  // The regular video, the stream and the untabbed one; the short stays rejected because its tab
  // is still not synced.
  EXPECT_EQ(logged->text("creator_disabled_count"), "3");
  EXPECT_EQ(logged->text("sync_tabs"), "no_shorts");
}

TEST_F(ChannelPolicyTest, theSameDisabledFlagAgainChangesAndLogsNothing) {
  const int64_t v = videoIn(channel.ID, "v1", db::kStatusQueued);
  logs_->clear();
  // The channel starts enabled, so this sets the value it already has.
  ASSERT_TRUE(lib_->SetChannelDisabled(channel.ID, false));
  EXPECT_EQ(row(v), kQueued);
  EXPECT_EQ(policyRecords(), 0u);
  EXPECT_FALSE(takeWake());

  ASSERT_TRUE(lib_->SetChannelDisabled(channel.ID, true));
  // Returns the video to the queue without the engine's knowledge. If the repeated disable acted
  // again, it would reject this video; staying queued shows that only a change of the flag moves
  // videos.
  sql("UPDATE videos SET status_id = 5, skip_kind = '', failure_reason = '' WHERE id = ?", {v});
  logs_->clear();
  ASSERT_TRUE(lib_->SetChannelDisabled(channel.ID, true));
  EXPECT_EQ(row(v), kQueued);
  EXPECT_EQ(policyRecords(), 0u);
}

TEST_F(ChannelPolicyTest, anEnableThatFailsPartWayStillWakesThePoll) {
  ASSERT_TRUE(lib_->SetChannelDisabled(channel.ID, true));
  // Must come before the trigger, since videoIn itself updates status_id and would be refused.
  videoIn(channel.ID, "v1", db::kStatusRejected, "videos", "channel_disabled", "channel disabled");
  // Aborts any update that sets a video's status but leaves the channels table writable, so the
  // flag can be stored and the requeue after it fails.
  sql("CREATE TRIGGER refuse_requeue BEFORE UPDATE OF status_id ON videos BEGIN SELECT RAISE(ABORT, "
      "'refused'); "
      "END");

  // An empty result is the error. The flag and the wake below must hold despite it: the channel is
  // enabled from here on, so the poll has to learn of it.
  EXPECT_FALSE(lib_->SetChannelDisabled(channel.ID, false).has_value());
  EXPECT_FALSE(stored(channel.ID).Disabled) << "the flag stays stored";
  EXPECT_TRUE(takeWake());
}

TEST_F(ChannelPolicyTest, videosOnlySkipsShortsAndStreamsAndCancelsOnlyTheirWork) {
  const int64_t shortVideo = videoIn(channel.ID, "vsh", db::kStatusDownloading, "shorts");
  // Tab names are matched without regard to case or outer blanks, so this is a short like the one
  // above.
  const int64_t shoutedShort = videoIn(channel.ID, "vSH", db::kStatusQueued, " SHORTS ");
  const int64_t stream = videoIn(channel.ID, "vst", db::kStatusUploadFailed, "streams");
  const int64_t regular = videoIn(channel.ID, "vvi", db::kStatusDownloading, "videos");
  const int64_t untabbed = videoIn(channel.ID, "vun", db::kStatusQueued, "");
  const int64_t uploadedShort = videoIn(channel.ID, "vup", db::kStatusUploaded, "shorts");
  auto other = addChannel("UC_other");
  const int64_t otherShort = videoIn(other.ID, "vos", db::kStatusQueued, "shorts");
  TrackedVideoWork shortWork =
      lib_->beginTrackedVideoWork(channel.ID, shortVideo, lib_->getDownloadWorkCtx());
  TrackedVideoWork regularWork = lib_->beginTrackedVideoWork(channel.ID, regular, lib_->getDownloadWorkCtx());

  // The setting is normalised as well: it is stored as "videos_only", as the next check shows.
  ASSERT_TRUE(lib_->SetChannelSyncTabs(channel.ID, " Videos_Only "));

  EXPECT_EQ(lib_->getChannelByID(channel.ID)->SyncTabs, "videos_only");
  for (int64_t id : {shortVideo, shoutedShort, stream}) {
    EXPECT_EQ(row(id), kCreatorDisabled) << id;
    EXPECT_EQ(video(id).ProgressPercentage, std::optional<double>(0.0));
  }
  EXPECT_EQ(row(regular).status, db::kStatusDownloading);
  EXPECT_EQ(row(untabbed), kQueued) << "a video of no known tab is never touched";
  EXPECT_EQ(row(uploadedShort).status, db::kStatusUploaded);
  EXPECT_EQ(row(otherShort), kQueued);
  EXPECT_TRUE(shortWork.ctx().done());
  EXPECT_FALSE(regularWork.ctx().done());
  // Two pieces of work were registered. The cancelled one no longer counts although shortWork
  // still exists, which leaves the regular video's.
  EXPECT_EQ(lib_->ActiveVideoWorkCount(), 1u);
  auto logged = logs_->find("applied channel sync tabs to videos");
  ASSERT_TRUE(logged.has_value());
  // The two shorts and the stream. The uploaded short and the other channel's short are not
  // included.
  EXPECT_EQ(logged->text("skipped"), "3");
  EXPECT_EQ(logged->text("cancelled_active"), "1");
  EXPECT_TRUE(takeWake());
}

// One channel per case, holding one video: the channel's sync tabs go from
// `from` to `to`, and the video ends as `after`.
TEST_F(ChannelPolicyTest, aVideoFollowsItsChannelsSyncTabsByItsTabAndState) {
  const std::string reason = "creator disabled by content settings";
  struct Case {
    std::string from, to, tab;
    Row before;
    Row after;
  };
  const Row downloadFailed{db::kStatusDownloadFailed, "", ""};
  // A skip for a cause of the video's own. The policy neither relabels it when the tab is dropped
  // nor owns it afterwards.
  const Row live{db::kStatusRejected, "live", "live stream"};
  const Row heldByPolicy{db::kStatusRejected, "creator_disabled", reason};
  // Lifting a tab restriction does not undo a skip made by disabling the channel; that takes
  // SetChannelDisabled with false.
  const Row channelOff = kChannelDisabled;
  // Has the same kind as the row that is requeued for its reason text, but a different reason.
  // Kind "filtered" alone must therefore not be enough to queue a video.
  const Row otherFilter{db::kStatusRejected, "filtered", "does not pass filter"};
  // Read a row as from, to, tab, before, after. For example, going from videos_only to no_streams
  // queues a held short, because shorts are now allowed, but leaves a held stream rejected,
  // because streams still are not.
  const std::vector<Case> cases = {
      {"all", "videos_only", "shorts", {db::kStatusMetadataRetrieved, "", ""}, kCreatorDisabled},
      {"all", "videos_only", "streams", {db::kStatusUploadFailed, "", ""}, kCreatorDisabled},
      {"all", "videos_only", "videos", downloadFailed, downloadFailed},
      {"all", "videos_only", "shorts", {db::kStatusUploaded, "", ""}, {db::kStatusUploaded, "", ""}},
      {"all", "videos_only", "shorts", live, live},
      {"all", "videos_only", "", kQueued, kQueued},
      {"all", "streams,videos", "shorts", {db::kStatusRetrievingMetadata, "", ""}, kCreatorDisabled},
      {"no_shorts", "shorts_only", "videos", {db::kStatusDownloading, "", ""}, kCreatorDisabled},
      // The same value again completes an adjustment a failure cut short.
      {"shorts_only", "shorts_only", "videos", kQueued, kCreatorDisabled},
      {"videos_only", "all", "shorts", heldByPolicy, kQueued},
      {"videos_only",
       "all",
       "streams",
       {db::kStatusRejected, "filtered", " Creator Disabled By Content Settings "},
       kQueued},
      {"videos_only", "all", "", heldByPolicy, kQueued},
      {"videos_only", "all", "shorts", otherFilter, otherFilter},
      {"videos_only", "all", "shorts", channelOff, channelOff},
      {"videos_only", "no_streams", "streams", heldByPolicy, heldByPolicy},
      {"videos_only", "no_streams", "shorts", heldByPolicy, kQueued},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.from + " to " + c.to + ", tab '" + c.tab + "', before " +
                 ::testing::PrintToString(c.before));
    // A new channel for each case keeps the videos of earlier cases out of reach of the setter.
    auto owner = addChannel("UC_tabs" + std::to_string(i));
    // Stores `from` directly, so the video is not adjusted until the call under test.
    sql("UPDATE channels SET sync_tabs = ? WHERE id = ?", {c.from, owner.ID});
    const int64_t v =
        videoIn(owner.ID, "vtab" + std::to_string(i), c.before.status, c.tab, c.before.kind, c.before.reason);

    ASSERT_TRUE(lib_->SetChannelSyncTabs(owner.ID, c.to));

    EXPECT_EQ(row(v), c.after);
    // A video that was to be left alone has no reset to check.
    if (c.after == c.before) continue;
    // The two directions reset different columns: queueing clears the retries counted, skipping
    // clears the progress.
    if (c.after == kQueued) {
      EXPECT_EQ(video(v).RetryCount, 0);
    } else {
      EXPECT_EQ(video(v).ProgressPercentage, std::optional<double>(0.0));
    }
  }
}

TEST_F(ChannelPolicyTest, allowingATabAgainRediscoversTheChannelAndQueuesItsSkippedVideos) {
  // Makes the channel look fully discovered, with every value different from what the reset should
  // leave.
  sql("UPDATE channels SET sync_tabs = 'videos_only', initial_fetch_complete = 1, force_check = 0, "
      "discovery_video_count = 120, discovery_cycle_start_batch = 3 WHERE id = ?",
      {channel.ID});
  const std::string reason = "creator disabled by content settings";
  const int64_t shortVideo =
      videoIn(channel.ID, "vsh", db::kStatusRejected, "shorts", "creator_disabled", reason);
  const int64_t stream =
      videoIn(channel.ID, "vst", db::kStatusRejected, "streams", "creator_disabled", reason);
  // Moves the cursor from 1 to 101. The assertion below confirms it moved, so finding 1 later
  // proves a reset.
  lib_->advanceDiscoveryChunkCursor(channel.ID, 100);
  lib_->startDiscoveryProgress(channel.ID, channel.YoutubeID, channel.Title, "videos", 1, 0);
  ASSERT_GT(lib_->getDiscoveryChunkCursor(channel.ID), 1);

  ASSERT_TRUE(lib_->SetChannelSyncTabs(channel.ID, "all"));

  // Newly allowed tabs were not listed before, so discovery starts over: both the stored columns
  // and the engine's own cursor and progress go back to the beginning.
  queries::Channel c = stored(channel.ID);
  EXPECT_EQ(c.SyncTabs, "all");
  EXPECT_EQ(c.InitialFetchComplete, 0);
  EXPECT_TRUE(c.ForceCheck);
  EXPECT_EQ(c.DiscoveryVideoCount, 0);
  EXPECT_EQ(c.DiscoveryCycleStartBatch, 0);
  EXPECT_EQ(lib_->getDiscoveryChunkCursor(channel.ID), 1);
  EXPECT_TRUE(lib_->GetDiscoveryProgress().empty());
  EXPECT_EQ(row(shortVideo), kQueued);
  EXPECT_EQ(row(stream), kQueued);
  EXPECT_TRUE(takeWake());
}

TEST_F(ChannelPolicyTest, anUnchangedValueOnlyForcesACheck) {
  // An empty stored value means "all", so setting "all" is no change of policy, although the
  // column is then filled in.
  for (std::string before : {"all", ""}) {
    SCOPED_TRACE("stored '" + before + "'");
    sql("UPDATE channels SET sync_tabs = ?, initial_fetch_complete = 1, force_check = 0, "
        "discovery_video_count = 120 WHERE id = ?",
        {before, channel.ID});
    lib_->advanceDiscoveryChunkCursor(channel.ID, 100);

    ASSERT_TRUE(lib_->SetChannelSyncTabs(channel.ID, "all"));

    queries::Channel c = stored(channel.ID);
    EXPECT_EQ(c.SyncTabs, "all");
    EXPECT_EQ(c.InitialFetchComplete, 1);
    EXPECT_TRUE(c.ForceCheck);
    // The count and the cursor keep their place, unlike after a real change, so discovery
    // continues where it was.
    EXPECT_EQ(c.DiscoveryVideoCount, 120);
    EXPECT_GT(lib_->getDiscoveryChunkCursor(channel.ID), 1);
    // Also clears the wake for the next round of the loop.
    EXPECT_TRUE(takeWake());
  }
}

TEST_F(ChannelPolicyTest, theSyncTabsOfADisabledChannelAreStoredButChangeNoVideo) {
  sql("UPDATE channels SET disabled = 1, force_check = 0, discovery_video_count = 120 WHERE id = ?",
      {channel.ID});
  const int64_t shortVideo = videoIn(channel.ID, "vsh", db::kStatusQueued, "shorts");

  ASSERT_TRUE(lib_->SetChannelSyncTabs(channel.ID, "videos_only"));

  queries::Channel c = stored(channel.ID);
  EXPECT_EQ(c.SyncTabs, "videos_only");
  // The count is reset even though the channel is off, while the forced check, the wake and the
  // videos wait.
  EXPECT_EQ(c.DiscoveryVideoCount, 0);
  EXPECT_FALSE(c.ForceCheck);
  EXPECT_EQ(row(shortVideo), kQueued);
  EXPECT_FALSE(takeWake());
}

TEST_F(ChannelPolicyTest, settingEveryChannelsSyncTabsMovesTheVideosOfTheEnabledOnes) {
  auto second = addChannel("UC_second");
  auto off = addChannel("UC_off");
  sql("UPDATE channels SET disabled = 1 WHERE id = ?", {off.ID});
  // Has no WHERE clause, so all three channels start from the same discovery state; only the tabs
  // and the disabled flag differ.
  sql("UPDATE channels SET initial_fetch_complete = 1, force_check = 0, discovery_video_count = 50");
  sql("UPDATE channels SET sync_tabs = 'shorts_only' WHERE id = ?", {second.ID});
  const int64_t firstShort = videoIn(channel.ID, "v1s", db::kStatusQueued, "shorts");
  // Queued although shorts_only excludes streams. The new setting allows them, so the row needs no
  // move.
  const int64_t secondStream = videoIn(second.ID, "v2s", db::kStatusQueued, "streams");
  const int64_t secondVideo = videoIn(second.ID, "v2v", db::kStatusRejected, "videos", "creator_disabled",
                                      "creator disabled by content settings");
  const int64_t offShort = videoIn(off.ID, "v3s", db::kStatusQueued, "shorts");

  ASSERT_TRUE(lib_->SetAllChannelsSyncTabs("no_shorts"));

  for (int64_t id : {channel.ID, second.ID, off.ID}) EXPECT_EQ(stored(id).SyncTabs, "no_shorts");
  EXPECT_EQ(row(firstShort), kCreatorDisabled);
  EXPECT_EQ(row(secondStream), kQueued);
  EXPECT_EQ(row(secondVideo), kQueued) << "shorts_only to no_shorts allows videos again";
  EXPECT_EQ(row(offShort), kQueued) << "a disabled channel's videos stay as they are";

  queries::Channel first = stored(channel.ID);
  EXPECT_TRUE(first.ForceCheck);
  EXPECT_EQ(first.InitialFetchComplete, 1) << "all to no_shorts allows nothing new";
  EXPECT_EQ(first.DiscoveryVideoCount, 0);
  // From shorts_only, no_shorts newly allows videos and streams, so this channel needs its first
  // fetch again. The first channel only lost a tab and keeps its flag.
  EXPECT_EQ(stored(second.ID).InitialFetchComplete, 0);
  EXPECT_FALSE(stored(off.ID).ForceCheck);
  // The bulk setter leaves a disabled channel's count alone, whereas SetChannelSyncTabs on a
  // single disabled channel sets it to 0.
  EXPECT_EQ(stored(off.ID).DiscoveryVideoCount, 50);
  EXPECT_TRUE(takeWake());
}

// Plain configuration writes succeed when no row matches, but the two policy setters report
// db::ErrNoRows. Callers can tell an unknown channel only from the latter.
TEST_F(ChannelPolicyTest, configurationWritesPassOverUnknownChannels) {
  auto fresh = addChannel("UC_fresh", "token", false);
  ASSERT_TRUE(lib_->SaveChannelClaimID("UC_fresh", "claim-1"));
  ASSERT_TRUE(lib_->SetChannelConfiguredByYoutubeID("UC_fresh"));
  EXPECT_EQ(stored(fresh.ID).ClaimID, "claim-1");
  EXPECT_EQ(stored(fresh.ID).Configured, 1);

  EXPECT_TRUE(lib_->SaveChannelClaimID("UC_nobody", "claim-2"));
  EXPECT_TRUE(lib_->SetChannelConfiguredByYoutubeID("UC_nobody"));
  EXPECT_TRUE(lib_->SetChannelConfigured(424242));

  EXPECT_TRUE(base::is(lib_->SetChannelDisabled(424242, true).error(), db::ErrNoRows));
  EXPECT_TRUE(base::is(lib_->SetChannelSyncTabs(424242, "all").error(), db::ErrNoRows));
}

}  // namespace
}  // namespace library
