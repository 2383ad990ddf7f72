/*
 * Exercises the channel queries against the store that StoreTest provides. Most tests add a
 * channel, put its columns into a chosen state with raw SQL or a setter, run one query and compare
 * the row read back. They cover inserts and their constraint failures, the choice of channels due
 * for a poll, the flags that setters raise and clear together, and queries bound to a transaction.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "library/db/duplicate_entry_error.h"
#include "library/db/sqlite_error.h"
#include "store_fixture.h"

namespace queries {
namespace {

using namespace std::chrono_literals;

class ChannelQueriesTest : public StoreTest {};

TEST_F(ChannelQueriesTest, addChannelGivesTheNewRowWithItsDefaults) {
  auto added = q().AddChannel(ctx_, {"Title", "UC1", "tok", "claim", "no_shorts"});
  ASSERT_TRUE(added.has_value()) << added.error().text();
  EXPECT_GT(added->ID, 0);
  EXPECT_TRUE(isRecent(added->CreatedAt));
  EXPECT_EQ(added->Title, "Title");
  EXPECT_EQ(added->YoutubeID, "UC1");
  EXPECT_EQ(added->AccessToken, "tok");
  EXPECT_EQ(added->ClaimID, "claim");
  EXPECT_EQ(added->SyncTabs, "no_shorts");
  EXPECT_FALSE(added->LastCheckedAt.has_value());
  EXPECT_FALSE(added->ForceCheck);
  EXPECT_FALSE(added->Disabled);
  EXPECT_EQ(added->Configured, 0);
  EXPECT_EQ(added->DedupEnabled, 0);
  EXPECT_FALSE(added->DedupFetchedAt.has_value());

  auto read = q().GetChannelByYoutubeID(ctx_, "UC1");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->ID, added->ID);
  EXPECT_EQ(read->CreatedAt, added->CreatedAt);
}

// Each case collides with the existing row in one column only, so the decoded error can be checked
// for naming that column. An empty title breaks a CHECK constraint instead (code 275), and
// DecodeError must not turn that into a duplicate entry.
TEST_F(ChannelQueriesTest, aTakenTitleOrYoutubeIdIsADuplicateEntryAndAnEmptyTitleIsNot) {
  addChannel("UC1");
  struct Case {
    AddChannelParams params;
    std::string column;
  };
  for (const Case& c : std::vector<Case>{{{"title UC1", "UC2", "", "", "all"}, "title"},
                                         {{"Other", "UC1", "", "", "all"}, "youtube_id"}}) {
    auto added = q().AddChannel(ctx_, c.params);
    ASSERT_FALSE(added.has_value());
    base::Error decoded = db::DecodeError(added.error());
    ASSERT_TRUE(base::is(decoded, db::ErrDuplicateEntry)) << added.error().text();
    EXPECT_EQ(base::as<db::DuplicateEntryError>(decoded)->Table, "channels");
    EXPECT_EQ(base::as<db::DuplicateEntryError>(decoded)->Column, c.column);
  }
  auto empty = q().AddChannel(ctx_, {"", "UC3", "", "", "all"});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(base::as<db::SqliteError>(empty.error())->code, 275);
  EXPECT_FALSE(base::is(db::DecodeError(empty.error()), db::ErrDuplicateEntry));
}

TEST_F(ChannelQueriesTest, lookupsOfMissingChannelsGiveTheNoRowsError) {
  EXPECT_TRUE(base::is(q().GetChannelByID(ctx_, 404), db::ErrNoRows));
  EXPECT_TRUE(base::is(q().GetChannelByYoutubeID(ctx_, "UCnone"), db::ErrNoRows));
}

TEST_F(ChannelQueriesTest, allChannelsComeOldestFirst) {
  auto older = addChannel("UCb");
  auto newer = addChannel("UCa");
  // Both rows were created moments apart, so one is moved back to 2020 to make the order by
  // creation time certain. By YouTube ID, UCa would come first.
  sql("UPDATE channels SET created_at = '2020-01-01 00:00:00' WHERE id = ?", {older.ID});
  auto all = q().GetAllChannels(ctx_);
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].ID, older.ID);
  EXPECT_EQ((*all)[1].ID, newer.ID);
}

// A channel that was never polled or is forced is pending with or without a cutoff. One with a
// last poll needs a cutoff later than that poll, so UCdue drops out when none is given. Being
// disabled or not configured overrides both a missing poll and a forced check.
TEST_F(ChannelQueriesTest, aChannelIsPendingAnHourAfterItsLastPollOrWhenForced) {
  struct Case {
    const char* youtubeID;
    const char* lastChecked;  // SQL for last_checked_at
    bool forced, disabled, configured;
    bool pendingWithCutoff, pendingWithoutCutoff;
  };
  const std::vector<Case> cases = {
      {"UCrecent", "datetime('now', '-59 minutes')", false, false, true, false, false},
      {"UCdue", "datetime('now', '-61 minutes')", false, false, true, true, false},
      {"UCnever", "NULL", false, false, true, true, true},
      {"UCforced", "datetime('now', '-1 minutes')", true, false, true, true, true},
      {"UCdisabled", "NULL", true, true, true, false, false},
      {"UCunconfigured", "NULL", true, false, false, false, false},
  };
  for (const Case& c : cases) {
    Channel ch = addChannel(c.youtubeID, "token", c.configured);
    // The last check is an SQL expression, so it has to become part of the statement text. Bound
    // as a parameter, "datetime('now', ...)" would be stored as a plain string and not evaluated.
    sql(fmt::format("UPDATE channels SET last_checked_at = {}, force_check = ?, disabled = ? WHERE id = ?",
                    c.lastChecked),
        {c.forced, c.disabled, ch.ID});
  }
  // Returns a set because the order of pending channels is not under test. A failed query is
  // recorded and then compares as an empty set.
  auto pendingIds = [&](std::optional<base::TimePoint> cutoff) {
    std::set<std::string> ids;
    auto pending = q().GetPendingChannels(ctx_, cutoff);
    EXPECT_TRUE(pending.has_value());
    for (const Channel& ch : pending.value_or(std::vector<Channel>{})) ids.insert(ch.YoutubeID);
    return ids;
  };
  std::set<std::string> withCutoff, withoutCutoff;
  for (const Case& c : cases) {
    if (c.pendingWithCutoff) withCutoff.insert(c.youtubeID);
    if (c.pendingWithoutCutoff) withoutCutoff.insert(c.youtubeID);
  }
  // The cutoff is one hour ago. Last polls 59 and 61 minutes back lie a minute to either side of
  // it, which leaves room for the time the test itself takes.
  EXPECT_EQ(pendingIds(base::realClock().now() - 1h), withCutoff);
  EXPECT_EQ(pendingIds(std::nullopt), withoutCutoff);
}

// A forced check survives only while initial_fetch_complete is 0: forced with 0 stays forced,
// forced with 1 is cleared. A channel that was not forced never becomes so. The time of the last
// check is set in all four cases.
TEST_F(ChannelQueriesTest, markingProcessedKeepsAForcedCheckOnlyBeforeTheFirstCompleteDiscovery) {
  struct Case {
    bool forced;
    int64_t initialFetchComplete;
    bool forcedAfter;
  };
  int n = 0;
  for (const Case& c :
       std::vector<Case>{{true, 0, true}, {true, 1, false}, {false, 0, false}, {false, 1, false}}) {
    Channel ch = addChannel("UC" + std::to_string(n++));
    sql("UPDATE channels SET force_check = ?, initial_fetch_complete = ? WHERE id = ?",
        {c.forced, c.initialFetchComplete, ch.ID});
    ASSERT_TRUE(q().MarkChannelProcessed(ctx_, ch.ID));
    Channel after = channel(ch.ID);
    EXPECT_EQ(after.ForceCheck, c.forcedAfter) << c.forced << " " << c.initialFetchComplete;
    EXPECT_TRUE(isRecent(after.LastCheckedAt));
  }
}

TEST_F(ChannelQueriesTest, settersChangeTheirColumnsOnly) {
  Channel ch = addChannel("UC1");
  // A fixed old time makes an unwanted write visible: a setter that also touched last_checked_at
  // would no longer match the value saved in before.
  sql("UPDATE channels SET last_checked_at = '2025-01-01 00:00:00' WHERE id = ?", {ch.ID});
  Channel before = channel(ch.ID);

  ASSERT_TRUE(q().SaveChannelClaimID(ctx_, {"claim9", ch.ID}));
  ASSERT_TRUE(q().SaveChannelDisabled(ctx_, {true, ch.ID}));
  ASSERT_TRUE(q().SaveChannelSyncTabs(ctx_, {"videos,shorts", ch.ID}));
  ASSERT_TRUE(q().SetDiscoveryCycleState(ctx_, {12, 3, ch.ID}));
  ASSERT_TRUE(q().MarkChannelInitialFetchComplete(ctx_, ch.ID));
  // This one call raises two columns, DedupReviewRequired and DedupAutoPaused, and its clearing
  // counterpart below lowers both again.
  ASSERT_TRUE(q().SetChannelDedupReviewRequired(ctx_, {1, ch.ID}));
  Channel after = channel(ch.ID);
  EXPECT_EQ(after.ClaimID, "claim9");
  EXPECT_TRUE(after.Disabled);
  EXPECT_EQ(after.SyncTabs, "videos,shorts");
  EXPECT_EQ(after.DiscoveryVideoCount, 12);
  EXPECT_EQ(after.DiscoveryCycleStartBatch, 3);
  EXPECT_EQ(after.InitialFetchComplete, 1);
  EXPECT_EQ(after.DedupReviewRequired, 1);
  EXPECT_EQ(after.DedupAutoPaused, 1);
  EXPECT_EQ(after.LastCheckedAt, before.LastCheckedAt);
  EXPECT_FALSE(after.DedupFetchedAt.has_value());

  // The row is read once after all three calls, so the checks show their combined effect. The
  // refresh leaves the channel forced, with its initial fetch open again, but does not pretend
  // that it was never polled.
  ASSERT_TRUE(q().ClearDiscoveryVideoCount(ctx_, ch.ID));
  ASSERT_TRUE(q().ResetChannelForRefresh(ctx_, ch.ID));
  ASSERT_TRUE(q().ClearChannelDedupReviewRequired(ctx_, ch.ID));
  after = channel(ch.ID);
  EXPECT_EQ(after.DiscoveryVideoCount, 0);
  EXPECT_EQ(after.DiscoveryCycleStartBatch, 0);
  EXPECT_EQ(after.InitialFetchComplete, 0);
  EXPECT_TRUE(after.ForceCheck);
  EXPECT_EQ(after.DedupReviewRequired, 0);
  EXPECT_EQ(after.DedupAutoPaused, 0);
  EXPECT_EQ(after.LastCheckedAt, before.LastCheckedAt);
}

// The review flag is raised first so that switching dedup off has something to clear. The fetch
// time is the exception: it keeps its value from when dedup was switched on.
TEST_F(ChannelQueriesTest, dedupOnSetsItsTimeAndDedupOffClearsEveryFlag) {
  Channel ch = addChannel("UC1");
  ASSERT_TRUE(q().SetChannelDedupEnabled(ctx_, ch.ID));
  ASSERT_TRUE(q().SetChannelDedupReviewRequired(ctx_, {1, ch.ID}));
  Channel on = channel(ch.ID);
  EXPECT_EQ(on.DedupEnabled, 1);
  EXPECT_TRUE(isRecent(on.DedupFetchedAt));
  ASSERT_TRUE(q().SetChannelDedupDisabled(ctx_, ch.ID));
  Channel off = channel(ch.ID);
  EXPECT_EQ(off.DedupEnabled, 0);
  EXPECT_EQ(off.DedupReviewRequired, 0);
  EXPECT_EQ(off.DedupAutoPaused, 0);
  EXPECT_EQ(off.DedupFetchedAt, on.DedupFetchedAt);
}

// An UPDATE that matches no row is not an error, so success here does not tell a caller that the
// channel exists. Lookups differ, as they give ErrNoRows.
TEST_F(ChannelQueriesTest, changesOfAMissingChannelSucceed) {
  EXPECT_TRUE(q().MarkChannelProcessed(ctx_, 404));
  EXPECT_TRUE(q().SaveChannelClaimID(ctx_, {"x", 404}));
  EXPECT_TRUE(q().SetChannelConfigured(ctx_, 404));
}

// WithTx gives a Queries that runs on the transaction, so it sees its own row before any commit.
// After the rollback the ordinary Queries must not find that row.
TEST_F(ChannelQueriesTest, queriesOverATransactionRollBackWithIt) {
  auto tx = db_->BeginTx(ctx_);
  ASSERT_TRUE(tx.has_value());
  Queries inTx = q().WithTx(*tx);
  ASSERT_TRUE(inTx.AddChannel(ctx_, {"T", "UCtx", "", "", "all"}).has_value());
  EXPECT_TRUE(inTx.GetChannelByYoutubeID(ctx_, "UCtx").has_value());
  ASSERT_TRUE(tx->Rollback());
  EXPECT_TRUE(base::is(q().GetChannelByYoutubeID(ctx_, "UCtx"), db::ErrNoRows));
}

}  // namespace
}  // namespace queries
