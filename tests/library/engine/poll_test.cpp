/*
 * Checks the channel poll from the choice of due channels to the videos it queues. A new channel
 * first goes through discovery, which walks overlapping windows of its tabs over several runs;
 * after that a check lists the 50 newest entries of a tab. The fake yt-dlp records its calls,
 * which shows the windows asked for, and a channel's errors arrive in a queue that the fixture
 * drains. poll() makes a single run, while the job tests start the periodic job and steer it with
 * the fake clock and wake-ups.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "library/db/video_status.h"
#include "library/slots/skip_kind.h"
#include "poll_fixture.h"
#include "support/wait_for.h"

namespace library {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing_support::waitFor;

class ChannelPollTest : public PollTest {
 protected:
  // What the metadata workers do to a batch: each queued video of the
  // channel gets past the metadata stage.
  void finishMetadata(int64_t channelID) {
    // Touches just the videos still queued, so rejected ones stay as they are and no metadata
    // stage has to run.
    sql("UPDATE videos SET status_id = ? WHERE channel_id = ? AND status_id = ?",
        {db::kStatusMetadataRetrieved, channelID, db::kStatusQueued});
  }

  void markHeadSync(int64_t channelID) {
    // Puts the channel past its discovery, so that its next check asks for the newest entries and
    // no window.
    sql("UPDATE channels SET initial_fetch_complete = 1 WHERE id = ?", {channelID});
  }
  void markCheckedNow(int64_t channelID) {
    // This is the database's own time, not the time of the fake clock.
    sql("UPDATE channels SET last_checked_at = CURRENT_TIMESTAMP WHERE id = ?", {channelID});
  }

  // Runs one poll on a thread while the fake's listing waits for `gate`;
  // `during` runs once the listing has started.
  base::Status pollWhileListing(const std::filesystem::path& gate, const std::function<void()>& during) {
    base::Status result;
    std::thread run([&] { result = poll(); });
    // `during` must fall inside the listing, so it waits for the fake's first call. A failed wait
    // does not return early, since the thread still has to be released and joined below.
    EXPECT_TRUE(waitFor([&] { return !ytdlp_.invocations().empty(); }, 10s));
    during();
    // Creating the file lets the listing finish. It has to come before the join, which would
    // otherwise wait for a run that cannot end.
    std::ofstream(gate).put('\n');
    run.join();
    return result;
  }

  // The file does not exist until pollWhileListing() writes it, and it stays there afterwards, so
  // a second listing with the same script does not wait.
  std::filesystem::path gate_ = dir_ / "listing-may-finish";
};

TEST_F(ChannelPollTest, initialDiscoveryWalksTheWindowsThenSwitchesToHeadSync) {
  queries::Channel ch = pollChannel("UCwindows01", "no_streams");
  // 2400 entries need three windows, and the third reaches past the end of the list; the 120
  // shorts fit into the first.
  listTab(ch.YoutubeID, "videos", "v", 2400);
  listTab(ch.YoutubeID, "shorts", "s", 120);
  buildPoll();

  // Between runs the metadata stage takes each batch through, which makes
  // the channel due again for its next batch.
  int runs = 0;
  // The limit of 30 runs turns a discovery that never completes into a failed check instead of an
  // endless loop.
  while (channel(ch.ID).InitialFetchComplete == 0 && runs < 30) {
    ASSERT_TRUE(poll()) << "run " << runs;
    finishMetadata(ch.ID);
    ++runs;
  }
  ASSERT_EQ(channel(ch.ID).InitialFetchComplete, 1) << "after " << runs << " runs";

  // Each window is listed until all of it is queued, then the next one;
  // the short tabs drop out once their window is done.
  auto windows = listedWindows("videos");
  // Drops repeats that stand next to each other, since a window is listed again while parts of it
  // are still unqueued. A jump back to an earlier window would still show.
  windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
  // Each window holds 1000 positions and starts 850 after the one before: 1, 851, 1701. Neighbours
  // share 150 positions, so entries that shift while the list changes are less easily missed.
  EXPECT_THAT(windows, ElementsAre("1:1000", "851:1850", "1701:2700"));
  auto shorts = listedWindows("shorts");
  EXPECT_THAT(std::set<std::string>(shorts.begin(), shorts.end()), ElementsAre("1:1000"));
  EXPECT_EQ(videoCount(ch.ID), 2400 + 120) << "every video of both tabs is queued";

  auto complete = logs_->find("initial fetch complete, subsequent checks will use head sync");
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->text("head_depth"), "50");
  EXPECT_EQ(complete->text("channel_youtube_id"), ch.YoutubeID);
  auto advances = logs_->findAll("discovery window exhausted; advancing playlist window");
  ASSERT_EQ(advances.size(), 2u);
  EXPECT_EQ(advances[0].text("next_window_start"), "851");
  EXPECT_EQ(advances[1].text("next_window_end"), "2700");

  queries::Channel done = channel(ch.ID);
  EXPECT_FALSE(done.ForceCheck) << "the completing run clears the forced check";
  EXPECT_EQ(done.DiscoveryVideoCount, 0);
  EXPECT_THAT(lib_->GetDiscoveryProgress(), IsEmpty());
  // 1 is also what a channel without a stored cursor gives, so a later discovery would start from
  // the top.
  EXPECT_EQ(lib_->getDiscoveryChunkCursor(ch.ID), 1) << "the cursor was cleared";
  EXPECT_THAT(errorTexts(), IsEmpty());

  // From now on the 50 newest entries of every tab.
  sql("UPDATE channels SET force_check = 1 WHERE id = ?", {ch.ID});
  // The forced check is needed because the channel has just been checked and would not be due yet.
  ASSERT_TRUE(poll());
  EXPECT_EQ(listedWindows("videos").back(), "50");
  EXPECT_EQ(listedWindows("shorts").back(), "50");
}

TEST_F(ChannelPollTest, aWindowOfKnownVideosAdvancesAtOnceAndKeepsTheChannelDue) {
  queries::Channel ch = pollChannel("UCwindows02", "videos_only");
  listTab(ch.YoutubeID, "videos", "v", 1100);
  // The known videos fill the window 1:1000 completely, so the run finds nothing to queue in it
  // and has to move on.
  for (int i = 1; i <= 1000; ++i) addVideo(ch.ID, fakes::listedID("v", i));
  buildPoll();

  ASSERT_TRUE(poll());
  EXPECT_EQ(lib_->getDiscoveryChunkCursor(ch.ID), 851);
  queries::Channel after = channel(ch.ID);
  EXPECT_TRUE(after.ForceCheck) << "due at every run until the discovery completes";
  EXPECT_TRUE(after.LastCheckedAt.has_value());
  EXPECT_EQ(after.DiscoveryVideoCount, 1000);
  EXPECT_EQ(after.InitialFetchComplete, 0);
  EXPECT_TRUE(lib_->channelPollWakePending()) << "the next window follows at once";
  // The count is unchanged: this run moves the cursor, and the 100 videos beyond position 1000 are
  // left to the run it has asked for.
  EXPECT_EQ(videoCount(ch.ID), 1000);
}

TEST_F(ChannelPollTest, dueSkippedVideosAmongTheNewestComeBackToTheQueue) {
  queries::Channel ch = pollChannel("UCrecheck01", "videos_only");
  markHeadSync(ch.ID);
  listTab(ch.YoutubeID, "videos", "v", 60);
  Library& lib = buildPoll();
  // A position counts from 1 at the newest entry. A video comes back if it is among the first 20,
  // its waiting time is over and its kind is one that is checked again; each rejected case breaks
  // exactly one of these.
  struct Case {
    int position;
    std::string_view kind;
    base::Duration recheckAfter;
    int64_t wantStatus;
  };
  const std::vector<Case> cases{
      {20, kSkipMembersOnly, 24h, db::kStatusQueued},    // the 20th newest, due
      {21, kSkipMembersOnly, 24h, db::kStatusRejected},  // below the newest 20
      {3, kSkipMembersOnly, 48h, db::kStatusRejected},   // not due yet
      {5, kSkipUser, 1h, db::kStatusRejected},           // the user's skip stays
      {7, kSkipFiltered, 1h, db::kStatusRejected},       // so does the filter's
      {9, kSkipBotCheck, 6h, db::kStatusQueued},
  };
  std::vector<int64_t> ids;
  for (const Case& c : cases) {
    int64_t id = addVideo(ch.ID, fakes::listedID("v", c.position)).ID;
    // A count above zero shows whether coming back resets it, so that the video does not start
    // with its retries partly used up.
    sql("UPDATE videos SET retry_count = 2 WHERE id = ?", {id});
    ASSERT_TRUE(lib.setVideoSkipped(id, c.kind, c.recheckAfter, "skipped"));
    ids.push_back(id);
  }
  // 25 hours pass the 24-hour, 6-hour and 1-hour waits but not the 48-hour one.
  clock_.advance(25h);

  ASSERT_TRUE(poll());
  EXPECT_THAT(listedWindows("videos"), ElementsAre("50"));
  EXPECT_THAT(listedWindows("shorts"), IsEmpty());
  for (size_t i = 0; i < cases.size(); ++i) {
    queries::Video v = video(ids[i]);
    EXPECT_EQ(v.StatusID, cases[i].wantStatus) << "position " << cases[i].position;
    if (cases[i].wantStatus == db::kStatusQueued) EXPECT_EQ(v.RetryCount, 0);
  }
  auto requeued = logs_->find("requeued previously skipped videos");
  ASSERT_TRUE(requeued);
  // Two of the six come back: the members-only video at position 20 and the bot check at position
  // 9.
  EXPECT_EQ(requeued->text("count"), "2");
}

TEST_F(ChannelPollTest, aPauseDuringTheListingQueuesNothingAndLeavesTheChannelDue) {
  queries::Channel ch = pollChannel("UCpaused001", "videos_only");
  listTab(ch.YoutubeID, "videos", "v", 30, {fakes::waitForFile(gate_)});
  Library& lib = buildPoll();

  // A pause is no failure, so the run still returns success. What it leaves undone shows in the
  // rows.
  ASSERT_TRUE(pollWhileListing(gate_, [&] { lib.PauseProcessing(); }));
  EXPECT_TRUE(logs_->find("channel batch interrupted by pause after playlist fetch"));
  EXPECT_EQ(videoCount(ch.ID), 0);
  // Marking the channel as checked here would lose the listing, because nothing was queued from it
  // and the next check would be put off.
  EXPECT_FALSE(channel(ch.ID).LastCheckedAt.has_value());

  lib.ResumeProcessing();
  // The gate file exists by now, so this second listing runs straight through.
  ASSERT_TRUE(poll());
  EXPECT_EQ(videoCount(ch.ID), 30);
  EXPECT_TRUE(channel(ch.ID).LastCheckedAt.has_value());
}

TEST_F(ChannelPollTest, aChannelRemovedDuringItsListingIsSkipped) {
  queries::Channel gone = pollChannel("UCremoved01", "videos_only");
  queries::Channel next = pollChannel("UCremoved02", "videos_only");
  listTab(gone.YoutubeID, "videos", "v", 30, {fakes::waitForFile(gate_)});
  listTab(next.YoutubeID, "videos", "w", 5);
  buildPoll();

  // The row disappears while its listing is open, so the channel read at the start of the run is
  // out of date when the results arrive.
  ASSERT_TRUE(pollWhileListing(gate_, [&] { sql("DELETE FROM channels WHERE id = ?", {gone.ID}); }));
  EXPECT_TRUE(logs_->find("channel was removed during playlist fetch, skipping"));
  EXPECT_EQ(videoCount(gone.ID), 0);
  EXPECT_EQ(videoCount(next.ID), 5) << "the run goes on with the next channel";
  EXPECT_THAT(errorTexts(), IsEmpty());
}

TEST_F(ChannelPollTest, anAbandonedClaimIsReportedOnEveryRunAndNeverMarkedChecked) {
  queries::Channel ch = pollChannel("UCabandon01");
  sql("UPDATE channels SET claim_id = 'claim-gone' WHERE id = ?", {ch.ID});
  zentri_->answer("claim-gone", true);
  buildPoll();

  ASSERT_TRUE(poll());
  ASSERT_TRUE(poll());
  // The errors are read from the queue while the test goes on, so their number has to be waited
  // for before the texts are compared.
  ASSERT_TRUE(waitFor([&] { return drain_->count() == 2; }));
  EXPECT_THAT(errorTexts(), ElementsAre("channel is abandoned", "channel is abandoned"));
  EXPECT_TRUE(logs_->find("channel is is abandoned"));
  // Asked once per run, so the answer of the first run is not reused in the second.
  EXPECT_THAT(zentri_->asked(), ElementsAre("claim-gone", "claim-gone"));
  EXPECT_THAT(ytdlp_.invocations(), IsEmpty());
  // The channel stays due because it is not marked as checked, and that is why the second run
  // reports it again.
  EXPECT_FALSE(channel(ch.ID).LastCheckedAt.has_value());
}

TEST_F(ChannelPollTest, aFailedClaimSearchCountsAsNotAbandoned) {
  queries::Channel ch = pollChannel("UCabandon02", "videos_only");
  sql("UPDATE channels SET claim_id = 'claim-x' WHERE id = ?", {ch.ID});
  // An error is not the answer "abandoned". Treating it as one would keep the channel from being
  // listed whenever the search is out of reach.
  zentri_->answer("claim-x", base::fail("ledger proxy unreachable"));
  listTab(ch.YoutubeID, "videos", "v", 3);
  buildPoll();

  ASSERT_TRUE(poll());
  EXPECT_TRUE(logs_->find("call to corvelnet failed"));
  EXPECT_EQ(videoCount(ch.ID), 3);
}

TEST_F(ChannelPollTest, aFailedListingIsReportedAndLeavesTheChannelDue) {
  queries::Channel ch = pollChannel("UCfailing01", "videos_only");
  // The script has no match condition, so it answers whichever listing the poll makes.
  ytdlp_.add(
      {.steps = {fakes::err("ERROR: [youtube:tab] UCfailing01: HTTP Error 500: Internal Server Error")},
       .exit = 1});
  buildPoll();

  ASSERT_TRUE(poll()) << "one channel's failure does not fail the run";
  ASSERT_TRUE(waitFor([&] { return drain_->count() == 1; }));
  EXPECT_THAT(errorTexts().at(0), StartsWith("processing channel: "));
  EXPECT_FALSE(channel(ch.ID).LastCheckedAt.has_value());
  // The progress entry must go on failure too, or the channel would seem to be in discovery with
  // no run working on it.
  EXPECT_THAT(lib_->GetDiscoveryProgress(), IsEmpty());
}

TEST_F(ChannelPollTest, theStartupSweepChecksEveryEnabledChannelOnce) {
  queries::Channel recent = pollChannel("UCsweep0001", "videos_only");
  markHeadSync(recent.ID);
  // By its last check this channel would not be due, so the sweep alone can be the reason it is
  // listed.
  markCheckedNow(recent.ID);
  queries::Channel disabled = pollChannel("UCsweep0002", "videos_only");
  sql("UPDATE channels SET disabled = 1 WHERE id = ?", {disabled.ID});
  listTab(recent.YoutubeID, "videos", "v", 3);
  listTab(disabled.YoutubeID, "videos", "d", 3);
  buildPoll();

  ASSERT_TRUE(poll());
  auto sweep = logs_->find("startup channel sweep queued");
  ASSERT_TRUE(sweep);
  EXPECT_EQ(sweep->text("channels"), "1");
  EXPECT_EQ(videoCount(recent.ID), 3) << "checked although its hour is not over";
  EXPECT_EQ(videoCount(disabled.ID), 0);

  ASSERT_TRUE(poll());
  // Still one listing after two runs: the first run marked the channel as checked, and the second
  // does not sweep again.
  EXPECT_EQ(ytdlp_.invocations().size(), 1u) << "the sweep is made once";
  EXPECT_TRUE(logs_->find("no channels to check yet"));
}

class ChannelPollJobTest : public ChannelPollTest {
 protected:
  // The job waits for its next tick (or its pause step) as its only timers.
  bool jobIdle(size_t timers = 1) {
    // The number has to match exactly. One timer is the job waiting for its tick; a second one
    // shows that it is also held in the pause wait.
    return waitFor([&] { return clock_.pendingTimers() == timers; });
  }
};

TEST_F(ChannelPollJobTest, aForcedRefreshStartsTheDiscoveryAgainAndRunsThePollAtOnce) {
  queries::Channel ch = pollChannel("UCrefresh01", "videos_only");
  markHeadSync(ch.ID);
  listTab(ch.YoutubeID, "videos", "v", 60);
  Library& lib = buildPoll();
  // The cursor and a progress entry are planted as if a discovery had been under way, so the
  // refresh has something to clear.
  lib.advanceDiscoveryChunkCursor(ch.ID, 1000);
  lib.setDiscoveryProgress(ch.ID, ch.YoutubeID, ch.Title, "videos", 40);
  auto stopper = shutdownOnExit();

  QueueDrain jobErrors(lib.ProcessChannels());
  ASSERT_TRUE(waitFor([&] { return listedWindows("videos").size() == 1; }));
  // The job must be back at its wait before the refresh; otherwise the second listing might come
  // from the run still finishing.
  ASSERT_TRUE(jobIdle());
  EXPECT_EQ(listedWindows("videos").at(0), "50") << "head sync before the refresh";

  ASSERT_TRUE(lib.ForceRefreshChannel(ch.ID));
  queries::Channel reset = channel(ch.ID);
  EXPECT_EQ(reset.InitialFetchComplete, 0);
  EXPECT_TRUE(reset.ForceCheck);
  EXPECT_THAT(lib.GetDiscoveryProgress(), IsEmpty());

  // No tick is due: the wake-up alone runs the poll, from position 1.
  ASSERT_TRUE(waitFor([&] { return listedWindows("videos").size() == 2; }));
  // The window starts at 1, so the planted cursor is gone; had it survived, the listing would have
  // begun further down.
  EXPECT_EQ(listedWindows("videos").at(1), "1:1000");
}

TEST_F(ChannelPollJobTest, aCheckRequestedDuringAPauseRunsSoonAfterResume) {
  Library& lib = buildPoll();
  auto stopper = shutdownOnExit();
  QueueDrain jobErrors(lib.ProcessChannels());
  // With no channels in the database each run ends in this log line, so counting the lines counts
  // the runs.
  auto runs = [&] { return logs_->findAll("no channels to check yet").size(); };
  ASSERT_TRUE(waitFor([&] { return runs() == 1; }));
  ASSERT_TRUE(jobIdle());

  lib.PauseProcessing();
  lib.TriggerChannelCheck();
  // The tick's timer stays in place while the pause wait adds its own, which makes two.
  ASSERT_TRUE(jobIdle(2)) << "the woken job waits in 1 s steps";
  clock_.advance(1s);
  // A full second has passed and a new step has begun, so the job is still held and the count of
  // runs stays at 1.
  ASSERT_TRUE(jobIdle(2));
  EXPECT_EQ(runs(), 1u);

  lib.ResumeProcessing();
  // One more second ends the pause step. The run that follows comes from the request made during
  // the pause, which was kept and not dropped.
  clock_.advance(1s);
  ASSERT_TRUE(waitFor([&] { return runs() == 2; }));
}

}  // namespace
}  // namespace library
