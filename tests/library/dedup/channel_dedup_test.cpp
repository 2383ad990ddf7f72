/*
 * Tests switching a channel's dedup on and off against a database, a fake ledger proxy and a fake
 * sync API. Enabling fetches the channel's claims, narrows them to manual uploads when the sync
 * API can name these, stores them, turns dedup on and scans the channel's own videos for
 * lookalikes. A match is held as rejected until someone decides on it, and the channel is flagged.
 * Enabling makes the remote calls itself, so tests script the replies first and then check the
 * returned run, the rows and the log.
 */
#include <gtest/gtest.h>

#include "dedup_fixture.h"
#include "library/dedup/dedup_records.h"

namespace library {
namespace {

using testing::DedupTest;
using testing::StreamClaim;
using testing::unixSeconds;
using testing::VideoFacts;

constexpr int64_t kDay = 24 * 3600;

// The worked example: T = 1, D = 0.7, S = 0, R = 0.9, a score of 0.76.
const int64_t kPublished = unixSeconds("2024-05-01");
// Pairs with kRomeVideo: the titles differ in case and punctuation, the lengths by 3 s, and the
// release comes 3 days after the video. That is close enough for a match at 76%.
const StreamClaim kRome{
    .id = "c-rome", .title = "my trip to rome 4k", .videoSeconds = 603, .releaseTime = kPublished + 3 * kDay};
const VideoFacts kRomeVideo{.title = "My Trip to Rome! (4K)", .duration = 600, .timestamp = kPublished};
// Shares neither title nor length with the videos used here, so it is stored without matching any
// of them.
const StreamClaim kOther{.id = "c-other", .title = "Cooking pasta", .videoSeconds = 300, .releaseTime = 1};

class ChannelDedupTest : public DedupTest {
 protected:
  void SetUp() override {
    DedupTest::SetUp();
    subject = addLinkedChannel("UC_dedup", "chanclaim");
  }

  // A copy of the row as it was at set-up. It does not follow later changes, so tests read the row
  // again with channel(subject.ID).
  queries::Channel subject;
};

TEST_F(ChannelDedupTest, enablingStoresTheClaimsAndHoldsTheLookalikeForReview) {
  listChannelClaims({kRome, kOther});
  setManualUploads(subject.YoutubeID, {kRome.id, kOther.id});
  auto rome = addKnownVideo(subject.ID, "vid_rome", kRomeVideo);
  auto unrelated =
      addKnownVideo(subject.ID, "vid_cat", {.title = "My cat", .duration = 45}, db::kStatusQueued);
  // This video and the next two carry the same facts as the match but must be passed over: one is
  // downloading, one has dedup_override set, one belongs to another channel.
  auto downloading = addKnownVideo(subject.ID, "vid_busy", kRomeVideo, db::kStatusDownloading);
  auto released = addKnownVideo(subject.ID, "vid_released", kRomeVideo, db::kStatusQueued);
  sql("UPDATE videos SET dedup_override = 1 WHERE id = ?", {released.ID});
  auto elsewhere = addKnownVideo(addLinkedChannel("UC_other", "").ID, "vid_elsewhere", kRomeVideo);

  auto run = lib_->EnableChannelDedup(subject.ID);
  ASSERT_TRUE(run.has_value()) << run.error().text();
  EXPECT_EQ(run->ClaimsIndexed, 2);
  // The Rome and cat videos. The other three would have matched, so scanning any of them would
  // also raise the number of duplicates.
  EXPECT_EQ(run->VideosScanned, 2);
  EXPECT_EQ(run->DuplicatesSkipped, 1);
  EXPECT_TRUE(run->ReviewRequired);

  queries::Video held = video(rome.ID);
  EXPECT_EQ(held.StatusID, db::kStatusRejected);
  EXPECT_EQ(held.SkipKind, "duplicate_pending_review");
  EXPECT_EQ(held.FailureReason, "duplicate of: my trip to rome 4k (score: 76%)");
  // No time is set for another check, so the hold does not lapse by schedule.
  EXPECT_FALSE(held.SkipNextCheckAt.has_value());
  // Each copy still has the status from when the video was added, which is compared with the row
  // as it is now.
  for (const queries::Video& untouched : {unrelated, downloading, released, elsewhere}) {
    EXPECT_EQ(video(untouched.ID).StatusID, untouched.StatusID) << untouched.YoutubeID;
  }

  queries::Channel flagged = channel(subject.ID);
  EXPECT_EQ(flagged.DedupEnabled, 1);
  EXPECT_TRUE(flagged.DedupFetchedAt.has_value());
  EXPECT_EQ(flagged.DedupReviewRequired, 1);
  EXPECT_EQ(flagged.DedupAutoPaused, 0);
  std::vector<queries::ZentriClaim> stored = storedClaims(subject.ID);
  // Claims are stored whether or not a video matched them: c-other is here too.
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].ClaimID, "c-rome");
  EXPECT_EQ(stored[0].Duration, 603);
  EXPECT_EQ(stored[0].PermanentUrl, "corvel://c-rome#c-rome");

  auto review = lib_->GetChannelDedupReview(subject.ID);
  ASSERT_TRUE(review.has_value()) << review.error().text();
  ASSERT_EQ(review->size(), 1u);
  EXPECT_EQ((*review)[0].VideoID, rome.ID);
  EXPECT_EQ((*review)[0].ZentriClaimID, "c-rome");
  // The score of 0.76 is kept as a whole percentage, next to the claim that caused the hold.
  EXPECT_EQ((*review)[0].MatchScorePercent, 76);

  // One request is enough for the whole run, and it identifies the channel by both its YouTube id
  // and its claim id.
  auto manual = api.formsSentTo("/zentrisync/manual_uploads");
  ASSERT_EQ(manual.size(), 1u);
  EXPECT_EQ(formValue(manual[0], "channel_youtube_id"), "UC_dedup");
  EXPECT_EQ(formValue(manual[0], "channel_claim_id"), "chanclaim");
  EXPECT_TRUE(lib_->channelPollWakePending());
  auto done = logs_->find("dedup enabled");
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->text("duplicates_skipped"), "1");
  EXPECT_EQ(done->text("claim_id"), "chanclaim");
}

TEST_F(ChannelDedupTest, onlyTheClaimsOfManualUploadsAreKeptAndMissingOnesAreLookedUp) {
  StreamClaim listedManual{.id = "c1", .title = "one"}, listedAuto{.id = "c2", .title = "two"};
  StreamClaim unlisted{.id = "c3", .title = "three"};
  listChannelClaims({listedManual, listedAuto});
  // One handler serves both uses of claim_search: with claim_ids it is a lookup of named claims,
  // without them the listing of the channel.
  proxy.onMethod("claim_search", [&](const fakes::LedgerCall& call) {
    if (call.params.contains("claim_ids"))
      return fakes::LedgerProxyFake::result(testing::claimPage({testing::claimItem(unlisted)}));
    return fakes::LedgerProxyFake::result(
        testing::claimPage({testing::claimItem(listedManual), testing::claimItem(listedAuto)}));
  });
  // Trimmed, " c1" and "c1" are the same claim and the blank names none, which leaves c1 and c3.
  setManualUploads(subject.YoutubeID, {" c1", "c3", "c1", ""});

  auto run = lib_->EnableChannelDedup(subject.ID);
  ASSERT_TRUE(run.has_value()) << run.error().text();
  // c1 from the listing and c3 from the lookup; c2 was listed but is no manual upload.
  EXPECT_EQ(run->ClaimsIndexed, 2);
  std::vector<std::string> ids;
  for (const queries::ZentriClaim& c : storedClaims(subject.ID)) ids.push_back(c.ClaimID);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"c1", "c3"}));
  auto calls = proxy.calls();
  ASSERT_EQ(calls.size(), 2u);
  // The second call asks for c3 alone, since c1 was already in the listing.
  EXPECT_EQ(calls[1].params["claim_ids"], nlohmann::json::array({"c3"}));
  EXPECT_TRUE(logs_->find("fetched missing manual upload claims").has_value());
}

TEST_F(ChannelDedupTest, whichClaimsAreKeptDependsOnTheSyncApi) {
  struct Case {
    std::string name;
    std::string token;
    bool manualUploadsFail;
    size_t stored;
    size_t syncApiCalls;
  };
  int n = 0;
  // An empty answer and a missing one have opposite results: an account without manual uploads
  // keeps no claims, while a failed request keeps both. Without a token the API is not even
  // called, and both are kept as well.
  for (const Case& c :
       {Case{"no manual uploads", testing::kToken, false, 0, 1}, Case{"no account", "", false, 2, 0},
        Case{"sync API down", testing::kToken, true, 2, 1}}) {
    SCOPED_TRACE(c.name);
    std::string tag = std::to_string(++n);
    auto linked = addLinkedChannel("UC_case" + tag, "claim" + tag, c.token);
    addKnownVideo(linked.ID, "vid_case" + tag, kRomeVideo);
    // Claim ids are unique across channels: each case has its own.
    StreamClaim rome = kRome, other = kOther;
    rome.id += tag;
    other.id += tag;
    listChannelClaims({rome, other});
    if (c.manualUploadsFail) {
      api.script("/zentrisync/manual_uploads", fakes::envelopeErrorReply("unavailable", 503));
    }
    // The fake keeps its calls across the cases, so each case counts from here.
    size_t callsBefore = api.calls().size();
    auto run = lib_->EnableChannelDedup(linked.ID);
    ASSERT_TRUE(run.has_value()) << run.error().text();
    EXPECT_EQ(api.calls().size() - callsBefore, c.syncApiCalls);
    EXPECT_EQ(run->ClaimsIndexed, static_cast<int64_t>(c.stored));
    // Of the two claims only Rome resembles the video, so there is one duplicate, or none when no
    // claims were kept.
    EXPECT_EQ(run->DuplicatesSkipped, c.stored > 0 ? 1 : 0);
    EXPECT_EQ(run->ReviewRequired, c.stored > 0);
    EXPECT_EQ(storedClaims(linked.ID).size(), c.stored);
    // Dedup is switched on even when no claim was kept.
    EXPECT_EQ(channel(linked.ID).DedupEnabled, 1);
  }
  EXPECT_TRUE(logs_->find("failed to fetch manual uploads, using all claims as fallback").has_value());
}

TEST_F(ChannelDedupTest, aDisabledChannelIsNotPolledAfterwards) {
  sql("UPDATE channels SET disabled = 1 WHERE id = ?", {subject.ID});
  listChannelClaims({kRome});
  setManualUploads(subject.YoutubeID, {kRome.id});
  ASSERT_TRUE(lib_->EnableChannelDedup(subject.ID).has_value());
  // Enabling itself succeeds, but unlike for an active channel no poll is requested.
  EXPECT_FALSE(lib_->channelPollWakePending());
}

TEST_F(ChannelDedupTest, aFailedClaimListingChangesNothing) {
  // A claim from earlier, to show whether the old ones are cleared before the new listing has
  // arrived.
  storeClaim(subject.ID, kOther);
  proxy.onMethod("claim_search", fakes::LedgerProxyFake::error(-32000, "ledger unavailable"));
  auto rome = addKnownVideo(subject.ID, "vid_rome", kRomeVideo);

  auto run = lib_->EnableChannelDedup(subject.ID);
  ASSERT_FALSE(run.has_value());
  EXPECT_NE(run.error().text().find("ledger unavailable"), std::string::npos) << run.error().text();
  EXPECT_EQ(channel(subject.ID).DedupEnabled, 0);
  ASSERT_EQ(storedClaims(subject.ID).size(), 1u);
  // The lookalike keeps the status it was added with, so no scan acted on it.
  EXPECT_EQ(video(rome.ID).StatusID, db::kStatusMetadataRetrieved);
  EXPECT_TRUE(logs_->find("failed to fetch channel claims").has_value());
}

TEST_F(ChannelDedupTest, aChannelWithoutClaimCannotBeDeduplicated) {
  auto unlinked = addLinkedChannel("UC_unlinked", "");
  auto run = lib_->EnableChannelDedup(unlinked.ID);
  ASSERT_FALSE(run.has_value());
  EXPECT_TRUE(base::is(run.error(), ErrChannelHasNoClaimID));
  EXPECT_EQ(run.error().text(), "channel has no Zentri claim ID");
  // The missing claim id is noticed before any request goes to the ledger.
  EXPECT_TRUE(proxy.calls().empty());
  EXPECT_FALSE(lib_->EnableChannelDedup(424242).has_value());
}

TEST_F(ChannelDedupTest, enablingAgainReplacesTheStoredClaims) {
  // Absent from the new listing, so it would survive if claims were merged instead of replaced.
  storeClaim(subject.ID, {.id = "c-old", .title = "gone"});
  listChannelClaims({kOther});
  setManualUploads(subject.YoutubeID, {kOther.id});
  ASSERT_TRUE(lib_->EnableChannelDedup(subject.ID).has_value());
  std::vector<queries::ZentriClaim> stored = storedClaims(subject.ID);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].ClaimID, "c-other");
  EXPECT_EQ(channel(subject.ID).DedupReviewRequired, 0);
}

TEST_F(ChannelDedupTest, aClaimStoredForAnotherChannelStaysThereButTakesPartInTheFirstScan) {
  auto first = addLinkedChannel("UC_first", "firstclaim");
  // A claim id can be stored for one channel only, so the row of the first channel stands in the
  // way of storing it for the subject.
  storeClaim(first.ID, kRome);
  listChannelClaims({kRome});
  setManualUploads(subject.YoutubeID, {kRome.id});
  auto rome = addKnownVideo(subject.ID, "vid_rome", kRomeVideo);

  auto run = lib_->EnableChannelDedup(subject.ID);
  ASSERT_TRUE(run.has_value()) << run.error().text();
  // The scan works with the claims just fetched, not with the subject's stored rows, of which
  // there are none.
  EXPECT_EQ(run->DuplicatesSkipped, 1);
  EXPECT_EQ(video(rome.ID).SkipKind, "duplicate_pending_review");
  EXPECT_TRUE(storedClaims(subject.ID).empty());
  EXPECT_EQ(storedClaims(first.ID).size(), 1u);
  auto info = lib_->GetChannelDedupInfo(subject.ID);
  ASSERT_TRUE(info.has_value());
  // The count covers stored rows, so the claim that caused the hold is not in it.
  EXPECT_EQ(info->ClaimCount, 0);
}

TEST_F(ChannelDedupTest, aFailedHoldLeavesDedupOnWithNothingHeld) {
  listChannelClaims({kRome});
  setManualUploads(subject.YoutubeID, {kRome.id});
  auto rome = addKnownVideo(subject.ID, "vid_rome", kRomeVideo);
  auto rome2 = addKnownVideo(subject.ID, "vid_rome2", kRomeVideo);
  // Refuses the hold of the second video only, so a hold already written for the first has to be
  // undone with it.
  sql("CREATE TRIGGER no_second_hold BEFORE UPDATE OF skip_kind ON videos WHEN NEW.youtube_id = 'vid_rome2' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");

  auto run = lib_->EnableChannelDedup(subject.ID);
  // The scan's failure is logged and not returned: claims and the dedup flag were saved before it
  // and stay.
  ASSERT_TRUE(run.has_value()) << run.error().text();
  // The counts are 0 although videos were looked at, since nothing of the failed scan was kept.
  EXPECT_EQ(run->VideosScanned, 0);
  EXPECT_EQ(run->DuplicatesSkipped, 0);
  EXPECT_FALSE(run->ReviewRequired);
  EXPECT_EQ(video(rome.ID).StatusID, db::kStatusMetadataRetrieved) << "the holds are one transaction";
  EXPECT_EQ(channel(subject.ID).DedupEnabled, 1);
  auto warning = logs_->find("local dedup audit failed; dedup remains enabled");
  ASSERT_TRUE(warning.has_value());
  // The logged error names the video whose hold was refused, not just the trigger's message.
  EXPECT_NE(warning->text("err").find("set duplicate skip for video " + std::to_string(rome2.ID) + ": "),
            std::string::npos)
      << warning->text("err");
}

TEST_F(ChannelDedupTest, disablingKeepsClaimsAndHeldVideos) {
  listChannelClaims({kRome});
  setManualUploads(subject.YoutubeID, {kRome.id});
  auto rome = addKnownVideo(subject.ID, "vid_rome", kRomeVideo);
  ASSERT_TRUE(lib_->EnableChannelDedup(subject.ID).has_value());

  ASSERT_TRUE(lib_->DisableChannelDedup(subject.ID));
  queries::Channel off = channel(subject.ID);
  EXPECT_EQ(off.DedupEnabled, 0);
  // The channel's flag is cleared although its video stays held: switching off does not release
  // videos.
  EXPECT_EQ(off.DedupReviewRequired, 0);
  EXPECT_EQ(video(rome.ID).SkipKind, "duplicate_pending_review");
  auto info = lib_->GetChannelDedupInfo(subject.ID);
  ASSERT_TRUE(info.has_value()) << info.error().text();
  EXPECT_FALSE(info->Enabled);
  EXPECT_EQ(info->ClaimCount, 1);

  // An unknown channel is an error for both calls, not a silent success or an empty result.
  EXPECT_TRUE(base::is(lib_->DisableChannelDedup(424242).error(), db::ErrNoRows));
  EXPECT_TRUE(base::is(lib_->GetChannelDedupInfo(424242).error(), db::ErrNoRows));
}

}  // namespace
}  // namespace library
