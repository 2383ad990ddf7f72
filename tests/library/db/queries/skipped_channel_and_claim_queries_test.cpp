/*
 * Covers two tables whose inserts may be repeated: a second insert of the same key updates the
 * stored row instead of failing. Stamps are moved back to a fixed old time between the two
 * inserts, so a stamp read afterwards shows whether the query refreshed or kept it. The remaining
 * tests check the order of the lists, which rows a list leaves out, and that deletes stay within
 * their key.
 */
#include <gtest/gtest.h>

#include "library/db/sqlite_error.h"
#include "store_fixture.h"

namespace queries {
namespace {

// Far outside the window of isRecent, so a column still holding this was not stamped by the query
// under test.
constexpr std::string_view kOldStamp = "2020-01-01 00:00:00";

class SkippedChannelQueriesTest : public StoreTest {
 protected:
  SkippedChannel skipped(const std::string& youtubeID, const std::string& token) {
    auto row = q().GetSkippedChannelByYoutubeIDAndToken(ctx_, {youtubeID, token});
    EXPECT_TRUE(row.has_value()) << (row ? "" : row.error().text());
    return row.value_or(SkippedChannel{});
  }
};

TEST_F(SkippedChannelQueriesTest, insertingAgainKeepsTheRowAndRefreshesNameClaimReasonAndUpdateTime) {
  ASSERT_TRUE(q().InsertSkippedChannel(ctx_, {"UC1", "Old name", "claim1", "tok", "youtube_deleted"}));
  SkippedChannel first = skipped("UC1", "tok");
  EXPECT_TRUE(isRecent(first.CreatedAt));
  EXPECT_FALSE(first.LastCheckedAt.has_value());
  ASSERT_TRUE(q().UpdateSkippedChannelChecked(ctx_, {"UC1", "tok"}));
  sql("UPDATE skipped_channels SET created_at = ?, updated_at = ?, last_checked_at = ?",
      {kOldStamp, kOldStamp, kOldStamp});

  ASSERT_TRUE(q().InsertSkippedChannel(ctx_, {"UC1", "New name", "claim2", "tok", "zentri_abandoned"}));
  auto all = q().GetAllSkippedChannels(ctx_);
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 1u);
  const SkippedChannel& row = all->front();
  // The same id means the row was updated in place, not replaced.
  EXPECT_EQ(row.ID, first.ID);
  EXPECT_EQ(row.ChannelName, "New name");
  EXPECT_EQ(row.ClaimID, "claim2");
  EXPECT_EQ(row.SkipReason, "zentri_abandoned");
  EXPECT_EQ(base::formatDbStamp(row.CreatedAt), kOldStamp);
  EXPECT_EQ(base::formatDbStamp(*row.LastCheckedAt), kOldStamp);
  EXPECT_TRUE(isRecent(row.UpdatedAt));
}

TEST_F(SkippedChannelQueriesTest, anUnknownReasonFailsTheCheck) {
  auto bad = q().InsertSkippedChannel(ctx_, {"UC1", "", "", "tok", "bored"});
  ASSERT_FALSE(bad.has_value());
  // SQLite's extended code for a failed CHECK constraint: the table itself refuses the reason, so
  // a new reason needs a schema change.
  EXPECT_EQ(base::as<db::SqliteError>(bad.error())->code, 275);
}

TEST_F(SkippedChannelQueriesTest, aChannelAddedUnderTheSameTokenHidesOnlyThatTokensRow) {
  ASSERT_TRUE(q().InsertSkippedChannel(ctx_, {"UC1", "One", "", "tokA", "youtube_deleted"}));
  ASSERT_TRUE(q().InsertSkippedChannel(ctx_, {"UC1", "One", "", "tokB", "youtube_deleted"}));
  // Written last but aged below, so it leads the list by its creation time and not by insertion
  // order.
  ASSERT_TRUE(q().InsertSkippedChannel(ctx_, {"UC0", "Zero", "", "tokA", "youtube_deleted"}));
  sql("UPDATE skipped_channels SET created_at = ? WHERE youtube_id = 'UC0'", {kOldStamp});
  // Youtube id and token must both match for a row to be hidden: this takes out UC1 with tokA and
  // leaves UC1 with tokB and UC0 with tokA.
  addChannel("UC1", "tokA");

  auto visible = q().GetAllSkippedChannels(ctx_);
  ASSERT_TRUE(visible.has_value());
  ASSERT_EQ(visible->size(), 2u);
  EXPECT_EQ((*visible)[0].YoutubeID, "UC0") << "oldest first";
  EXPECT_EQ((*visible)[1].YoutubeID, "UC1");
  EXPECT_EQ((*visible)[1].AccessToken, "tokB");
  EXPECT_EQ(skipped("UC1", "tokA").AccessToken, "tokA") << "hidden, not deleted";
}

TEST_F(SkippedChannelQueriesTest, reChecksStampTheRowAndDeleteRemovesIt) {
  ASSERT_TRUE(q().InsertSkippedChannel(ctx_, {"UC1", "One", "", "tok", "youtube_deleted"}));
  // The new reason comes first in these parameters, before the key.
  ASSERT_TRUE(q().UpdateSkippedChannelReasonAndChecked(ctx_, {"zentri_abandoned", "UC1", "tok"}));
  SkippedChannel checked = skipped("UC1", "tok");
  EXPECT_EQ(checked.SkipReason, "zentri_abandoned");
  EXPECT_TRUE(isRecent(checked.LastCheckedAt));
  ASSERT_TRUE(q().DeleteSkippedChannel(ctx_, {"UC1", "tok"}));
  EXPECT_TRUE(base::is(q().GetSkippedChannelByYoutubeIDAndToken(ctx_, {"UC1", "tok"}), db::ErrNoRows));
}

class ClaimQueriesTest : public StoreTest {};

TEST_F(ClaimQueriesTest, aStoredClaimStaysWithItsFirstChannelAndTakesTheNewTextsAndTimes) {
  ASSERT_TRUE(
      q().InsertZentriClaim(ctx_, {3, "claim1", "Old", "old text", 60, 1000, "zentri://old", "old.jpg"}));
  // Copies the row out, since the result it comes from is gone at the end of the statement.
  ZentriClaim first = q().GetZentriClaimsByChannelID(ctx_, 3)->at(0);
  EXPECT_TRUE(isRecent(first.FetchedAt));
  sql("UPDATE zentri_claims SET fetched_at = ?", {kOldStamp});

  // The same claim id arrives for channel 8. The row stays with channel 3, so channel 8 counts 0
  // claims, while texts, duration, release time and both URLs are replaced.
  ASSERT_TRUE(
      q().InsertZentriClaim(ctx_, {8, "claim1", "New", "new text", 90, 2000, "zentri://new", "new.jpg"}));
  EXPECT_EQ(q().CountZentriClaimsByChannelID(ctx_, 8).value(), 0);
  auto claims = q().GetZentriClaimsByChannelID(ctx_, 3);
  ASSERT_TRUE(claims.has_value());
  ASSERT_EQ(claims->size(), 1u);
  const ZentriClaim& claim = claims->front();
  EXPECT_EQ(claim.ID, first.ID);
  EXPECT_EQ(claim.ChannelID, 3);
  EXPECT_EQ(claim.Title, "New");
  EXPECT_EQ(claim.Description, "new text");
  EXPECT_EQ(claim.Duration, 90);
  EXPECT_EQ(claim.ReleaseTime, 2000);
  EXPECT_EQ(claim.PermanentUrl, "zentri://new");
  EXPECT_EQ(claim.ThumbnailUrl, "new.jpg");
  EXPECT_TRUE(isRecent(claim.FetchedAt));
}

TEST_F(ClaimQueriesTest, claimsOfAChannelComeNewestReleaseFirstAndAreDeletedTogether) {
  for (auto [id, release] : {std::pair{"a", 100}, std::pair{"b", 300}, std::pair{"c", 200}}) {
    ASSERT_TRUE(q().InsertZentriClaim(ctx_, {3, id, "", "", 0, release, "", ""}));
  }
  // Has the newest release of the four but belongs to channel 4, so it must be missing from
  // channel 3's list and survive its delete.
  ASSERT_TRUE(q().InsertZentriClaim(ctx_, {4, "d", "", "", 0, 400, "", ""}));
  std::vector<std::string> order;
  auto rows1 = q().GetZentriClaimsByChannelID(ctx_, 3).value();
  for (const ZentriClaim& c : rows1) order.push_back(c.ClaimID);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(q().CountZentriClaimsByChannelID(ctx_, 3).value(), 3);
  ASSERT_TRUE(q().DeleteZentriClaimsByChannelID(ctx_, 3));
  EXPECT_EQ(q().CountZentriClaimsByChannelID(ctx_, 3).value(), 0);
  EXPECT_EQ(q().CountZentriClaimsByChannelID(ctx_, 4).value(), 1);
}

}  // namespace
}  // namespace queries
