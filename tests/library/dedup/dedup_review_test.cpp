/*
 * Drives the review of held duplicates through the engine: rows are written to the database, the
 * engine lists or resolves them, and the tests read back the rows, the log and the forms the fake
 * sync API received. A video is up for review while it has the rejected status and one of the two
 * duplicate kinds. Deciding it either confirms the duplicate or puts the video back in the queue
 * with an override. A whole channel is resolved locally, while a decision on one video may also
 * register or unregister it with the sync API. The last tests check two text helpers on their own.
 */
#include "library/dedup/dedup_review.h"

#include <gtest/gtest.h>

#include "dedup_fixture.h"
#include "library/dedup/dedup_records.h"
#include "library/intake/match_result.h"

namespace library {
namespace {

using testing::DedupTest;
using testing::StreamClaim;
using testing::unixSeconds;
using testing::VideoFacts;

// Both kinds are listed and can be decided, the confirmed one too, so an earlier confirmation can
// still be reversed. A video held as "filtered" is not part of the review.
constexpr char kPending[] = "duplicate_pending_review";
constexpr char kConfirmed[] = "duplicate";

// Same title and duration: T = 1, D = 1, a score of 0.7.
const StreamClaim kClaim{.id = "c-talk", .title = "The Talk", .videoSeconds = 300, .releaseTime = 1};
// The titles differ in case alone, which normalisation removes. With no description or upload time
// to compare, the score is 0.45 for the title plus 0.25 for the duration, which makes 0.70.
const VideoFacts kTalk{.title = "The talk", .duration = 300};

class DedupReviewTest : public DedupTest {
 protected:
  void SetUp() override {
    DedupTest::SetUp();
    subject = addLinkedChannel("UC_review", "chanclaim");
    // All three flags start at 1, so a test can see which of them a resolution clears.
    sql("UPDATE channels SET dedup_enabled = 1, dedup_review_required = 1, dedup_auto_paused = 1 WHERE id = "
        "?",
        {subject.ID});
  }

  queries::Video heldVideo(const std::string& youtubeID, const VideoFacts& facts, const std::string& kind,
                           const std::string& updatedAt = "2026-01-01 00:00:00") {
    queries::Video v = addKnownVideo(subject.ID, youtubeID, facts);
    // The score in this reason is fixed text, not a computed result. Tests use it to check whether
    // a resolution keeps a reason that is already there.
    hold(v.ID, kind, "duplicate of: The Talk (score: 70%)", updatedAt);
    return video(v.ID);
  }

  queries::Channel subject;
};

TEST_F(DedupReviewTest, theReviewShowsEachHeldVideoBesideItsBestClaimBestScoreFirst) {
  storeClaim(subject.ID, kClaim);
  // Shares no word with any of the titles below and has no duration, so it must not come out as
  // anyone's best claim.
  storeClaim(subject.ID, {.id = "c-other", .title = "Unrelated", .releaseTime = 2});
  // Read oldest change first, so the order below comes from the sort.
  auto weak = heldVideo("vid_weak", {.title = "The talk, part 2"}, kPending, "2026-01-01 00:00:01");
  // Despite its name this video is inserted before vid_tie_a and so has the lower id. Both score
  // 0.70, and the expected order puts the lower id first.
  auto tieLater = heldVideo("vid_tie_b", kTalk, kConfirmed, "2026-01-01 00:00:02");
  auto tieEarlier = heldVideo("vid_tie_a", kTalk, kPending, "2026-01-01 00:00:03");
  // No word in common with either claim, so the score is 0. It has the oldest change time and is
  // therefore read first, yet it must end up last.
  auto nothing = heldVideo("vid_nothing", {.title = "Completely different"}, kPending, "2026-01-01 00:00:00");
  auto other = addKnownVideo(subject.ID, "vid_filtered", kTalk);
  // Held like the others and with a title and duration that would score 0.70, but the kind is not
  // a duplicate kind. That is why four entries are expected and not five.
  hold(other.ID, "filtered", "not a duplicate");
  // Guards the setup: if ids were not handed out in insertion order, the expected order below
  // would prove nothing about ties.
  ASSERT_LT(tieLater.ID, tieEarlier.ID);

  auto review = lib_->GetChannelDedupReview(subject.ID);
  ASSERT_TRUE(review.has_value()) << review.error().text();
  ASSERT_EQ(review->size(), 4u);
  std::vector<int64_t> order;
  for (const ChannelDedupReviewMatch& m : *review) order.push_back(m.VideoID);
  EXPECT_EQ(order, (std::vector<int64_t>{tieLater.ID, tieEarlier.ID, weak.ID, nothing.ID}));

  const ChannelDedupReviewMatch& top = (*review)[0];
  EXPECT_EQ(top.MatchScorePercent, 70);
  EXPECT_EQ(top.YoutubeTitle, "The talk");
  EXPECT_EQ(top.YoutubeDuration, 300);
  // The thumbnail address is built from the YouTube id, as the stored metadata holds no picture.
  EXPECT_EQ(top.YoutubeThumbnailURL, "https://i.ytimg.com/vi/vid_tie_b/mqdefault.jpg");
  EXPECT_EQ(top.ZentriClaimID, "c-talk");
  EXPECT_EQ(top.ZentriPermanentURL, "corvel://c-talk");
  EXPECT_EQ(top.ZentriTitle, "The Talk");
  EXPECT_EQ(top.ZentriDuration, 300);
  EXPECT_EQ(top.ZentriReleaseAt, base::TimePoint(std::chrono::seconds(1)));
  EXPECT_LT((*review)[2].MatchScorePercent, 60) << "no threshold applies to the listing";
  // "The talk, part 2" shares 2 of 4 distinct words with "The Talk", so the title gives 0.5 x 0.45
  // = 0.225. The listing still names the claim, although such a score is too low for a duplicate.
  EXPECT_EQ((*review)[2].ZentriClaimID, "c-talk");
  // A video without any match keeps its place in the listing with a score of 0 and no claim, so
  // the user can still decide it.
  EXPECT_EQ((*review)[3].MatchScorePercent, 0);
  EXPECT_EQ((*review)[3].ZentriClaimID, "");
}

TEST_F(DedupReviewTest, withoutStoredClaimsEveryEntryIsEmptyAndOrderedById) {
  auto second = heldVideo("vid_b", kTalk, kPending, "2026-01-01 00:00:00");
  auto first = heldVideo("vid_a", kTalk, kPending, "2026-01-01 00:00:05");
  auto review = lib_->GetChannelDedupReview(subject.ID);
  ASSERT_TRUE(review.has_value()) << review.error().text();
  ASSERT_EQ(review->size(), 2u);
  // Both entries score 0, so the lower id has to lead. std::min picks it whichever of the two
  // variables holds it.
  EXPECT_EQ((*review)[0].VideoID, std::min(first.ID, second.ID));
  for (const ChannelDedupReviewMatch& m : *review) {
    EXPECT_EQ(m.MatchScorePercent, 0);
    EXPECT_EQ(m.ZentriClaimID, "");
    EXPECT_EQ(m.ZentriTitle, "");
    EXPECT_TRUE(base::isZero(m.ZentriReleaseAt));
  }
}

TEST_F(DedupReviewTest, theReviewRoundsHalvesAwayFromZeroWhereTheVerdictRoundsToEven) {
  // Same title, 3 s apart: exactly 0.625.
  storeClaim(subject.ID, kClaim);
  // The title gives 0.45 and a gap of 3 s leaves 0.7 of the 0.25 for duration, so 0.45 + 0.175 =
  // 0.625. That is 62.5 percent, exactly between two whole numbers, where the two ways of rounding
  // part.
  heldVideo("vid_half", {.title = "The Talk", .duration = 303}, kPending);
  auto review = lib_->GetChannelDedupReview(subject.ID);
  ASSERT_TRUE(review.has_value()) << review.error().text();
  EXPECT_EQ(review->at(0).MatchScorePercent, 63);
  // To even, 62.5 becomes 62, so the stored reason may show one percent less than the review does
  // for the same pair.
  EXPECT_EQ(duplicateVerdict("The Talk", 0.625), "duplicate of: The Talk (score: 62%)");
  EXPECT_EQ(reviewScorePercent(0.6049), 60);
  // 74.5 goes up to 75, where rounding to even would have given 74.
  EXPECT_EQ(reviewScorePercent(0.745), 75);
}

TEST_F(DedupReviewTest, resolvingAChannelConfirmsAllButTheReleasedAndRequeuesThose) {
  auto confirmedBefore = heldVideo("vid_old", kTalk, kConfirmed);
  // Only white space, so confirming has to put the default reason in its place. The pending
  // video's reason is not blank and must survive unchanged.
  sql("UPDATE videos SET failure_reason = '  ' WHERE id = ?", {confirmedBefore.ID});
  auto pending = heldVideo("vid_pending", kTalk, kPending);
  auto released = heldVideo("vid_release", kTalk, kPending);
  // A count above zero, so the check further down shows that requeueing resets it.
  sql("UPDATE videos SET retry_count = 3 WHERE id = ?", {released.ID});
  auto elsewhere = addKnownVideo(addLinkedChannel("UC_else", "").ID, "vid_else", kTalk);
  hold(elsewhere.ID, kPending, "duplicate of: x (score: 90%)");

  // Of these ids only the first is a reviewable video of the channel. The one from another
  // channel, the zero and the negative one are passed over without an error and are not counted.
  auto resolved = lib_->ResolveChannelDedupReview(subject.ID, {released.ID, elsewhere.ID, 0, -4});
  ASSERT_TRUE(resolved.has_value()) << resolved.error().text();
  // Counts what was up for review, the earlier confirmation included: 3 in all, of which 2 are
  // confirmed and 1 is released.
  EXPECT_EQ(resolved->PendingCount, 3);
  EXPECT_EQ(resolved->AcceptedCount, 2);
  EXPECT_EQ(resolved->RejectedCount, 1);

  EXPECT_EQ(video(confirmedBefore.ID).SkipKind, kConfirmed);
  EXPECT_EQ(video(confirmedBefore.ID).FailureReason, "duplicate confirmed by user");
  EXPECT_EQ(video(pending.ID).SkipKind, kConfirmed);
  EXPECT_EQ(video(pending.ID).StatusID, db::kStatusRejected);
  EXPECT_EQ(video(pending.ID).FailureReason, "duplicate of: The Talk (score: 70%)");
  // Release wipes the traces of the hold, meaning kind, reason and retries, and leaves the
  // override flag on the row as the record of the user's decision.
  queries::Video queued = video(released.ID);
  EXPECT_EQ(queued.StatusID, db::kStatusQueued);
  EXPECT_EQ(queued.DedupOverride, 1);
  EXPECT_EQ(queued.SkipKind, "");
  EXPECT_EQ(queued.FailureReason, "");
  EXPECT_EQ(queued.RetryCount, 0);
  EXPECT_EQ(video(elsewhere.ID).SkipKind, kPending) << "another channel's video is not this review's";
  queries::Channel cleared = channel(subject.ID);
  EXPECT_EQ(cleared.DedupReviewRequired, 0);
  EXPECT_EQ(cleared.DedupAutoPaused, 0);
  EXPECT_TRUE(api.calls().empty()) << "a channel resolution tells the sync API nothing";
}

TEST_F(DedupReviewTest, resolvingWithNoIdsConfirmsEverythingAndNothingReviewableIsNoError) {
  auto a = heldVideo("vid_a", kTalk, kPending);
  // An empty list of released ids is a full answer: nothing is released, so each held video of the
  // channel is confirmed.
  auto resolved = lib_->ResolveChannelDedupReview(subject.ID, {});
  ASSERT_TRUE(resolved.has_value()) << resolved.error().text();
  EXPECT_EQ(resolved->AcceptedCount, 1);
  EXPECT_EQ(video(a.ID).SkipKind, kConfirmed);

  auto empty = addLinkedChannel("UC_empty", "x");
  // This channel has no videos, so id 1 can't belong to its review. The result is a success with
  // zero counts.
  auto none = lib_->ResolveChannelDedupReview(empty.ID, {1});
  ASSERT_TRUE(none.has_value()) << none.error().text();
  EXPECT_EQ(none->PendingCount, 0);
}

TEST_F(DedupReviewTest, aFailedResolutionChangesNothing) {
  auto a = heldVideo("vid_a", kTalk, kPending);
  auto b = heldVideo("vid_b", kTalk, kPending);
  // Makes the update of the channel's flags fail. In SQLite, RAISE(ABORT) undoes just the
  // statement that hit it, so video rows changed earlier would stay changed unless the whole
  // resolution runs in one transaction that is rolled back.
  sql("CREATE TRIGGER no_flag_change BEFORE UPDATE OF dedup_review_required ON channels BEGIN SELECT "
      "RAISE(ABORT, 'frozen'); END");
  auto resolved = lib_->ResolveChannelDedupReview(subject.ID, {b.ID});
  ASSERT_FALSE(resolved.has_value());
  EXPECT_EQ(video(a.ID).SkipKind, kPending);
  // The released video must be back as it was too: no override, and still rejected rather than
  // queued.
  EXPECT_EQ(video(b.ID).DedupOverride, 0);
  EXPECT_EQ(video(b.ID).StatusID, db::kStatusRejected);
}

// One decision at a time, with what the sync API is told and what the
// user reads.
TEST_F(DedupReviewTest, confirmingRegistersTheVideoUnderTheClaim) {
  auto v = heldVideo("vid_a", kTalk, kPending);
  // `false` confirms the duplicate instead of forcing the sync. The blanks around the claim id
  // have to be gone by the time the form is sent, as the check on claim_id shows.
  auto message = lib_->ResolveDedupReviewVideoDecision(v.ID, false, " c-given ");
  ASSERT_TRUE(message.has_value()) << message.error().text();
  EXPECT_EQ(*message, "");
  EXPECT_EQ(video(v.ID).SkipKind, kConfirmed);
  EXPECT_EQ(video(v.ID).StatusID, db::kStatusRejected);

  auto forms = api.formsSentTo("/zentrisync/insert_synced_video");
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(formValue(forms[0], "channel_youtube_id"), "UC_review");
  EXPECT_EQ(formValue(forms[0], "video_id"), "vid_a");
  EXPECT_EQ(formValue(forms[0], "claim_id"), "c-given");
  // The access token comes from the channel's row, where addLinkedChannel stored it.
  EXPECT_EQ(formValue(forms[0], "access_token"), testing::kToken);
  EXPECT_TRUE(api.problems().empty());
  // This was the channel's last pending video, so the decision clears the flag as well. While
  // another one is pending the flag stays up, which the next test shows.
  EXPECT_EQ(channel(subject.ID).DedupReviewRequired, 0) << "nothing awaits review any more";
  auto line = logs_->find("dedup iapi: insert_synced_video succeeded");
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->text("video_id"), "vid_a");
  EXPECT_EQ(line->text("claim_id"), "c-given");
}

TEST_F(DedupReviewTest, confirmingWithoutClaimUsesTheBestStoredClaimThatScoresAsADuplicate) {
  storeClaim(subject.ID, kClaim);
  auto v = heldVideo("vid_a", kTalk, kPending);
  // Held but not decided, so the channel still has something to review after the first decision.
  auto still = heldVideo("vid_b", kTalk, kPending);
  // With no claim given, the engine scores the stored claims itself. kClaim reaches 0.70 against
  // this video, enough to be registered.
  auto message = lib_->ResolveDedupReviewVideoDecision(v.ID, false, "");
  ASSERT_TRUE(message.has_value()) << message.error().text();
  EXPECT_EQ(*message, "");
  auto forms = api.formsSentTo("/zentrisync/insert_synced_video");
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(formValue(forms[0], "claim_id"), "c-talk");
  EXPECT_EQ(channel(subject.ID).DedupReviewRequired, 1) << still.YoutubeID << " still awaits review";
}

TEST_F(DedupReviewTest, confirmationMessagesTellWhatTheServerWasNotTold) {
  storeClaim(subject.ID, kClaim);
  auto tokenless = addLinkedChannel("UC_tokenless", "c", "");
  // The same title but no duration, so the score stops at 0.45. That is too low to be picked on
  // its own, though the claim can still be named by the caller.
  storeClaim(tokenless.ID, {.id = "c-weak", .title = "The Talk"});
  struct Case {
    std::string name;
    int64_t channelID;
    std::string claimID;
    // A scripted answer of the sync API to the registration. It is absent for the cases in which
    // no registration can be sent.
    std::optional<fakes::Reply> insertReply;
    std::string message;
  };
  // When both the claim and the token are missing, the user gets both sentences, joined by a space
  // and with the claim first.
  const std::string noClaim(kNoClaimIDForRegistration), noToken(kMissingTokenForRegistration);
  int n = 0;
  for (const Case& c : {
           // In order: neither claim nor token; a claim given by the caller, which skips the
           // scoring and leaves just the token missing; a refusal because the video is registered
           // already, which counts as done and gives no message; and any other refusal, whose text
           // is passed on to the user.
           Case{"below the threshold, no token", tokenless.ID, "", std::nullopt, noClaim + " " + noToken},
           Case{"given claim, no token", tokenless.ID, "c-weak", std::nullopt, noToken},
           Case{"registered already", subject.ID, "c-talk",
                fakes::envelopeErrorReply("synced video already exists for video_id x", 400), ""},
           Case{"refused", subject.ID, "c-talk", fakes::envelopeErrorReply("claim is not a stream", 400),
                "Video marked as duplicate locally, but server registration failed: iapi error: claim is not "
                "a "
                "stream"},
       }) {
    SCOPED_TRACE(c.name);
    // The counter gives each case its own YouTube id, since the cases share one database and two
    // of them share a channel.
    queries::Video v = addKnownVideo(c.channelID, "vid_case" + std::to_string(++n), kTalk);
    hold(v.ID, kPending, "held");
    if (c.insertReply) api.script("/zentrisync/insert_synced_video", *c.insertReply);
    auto message = lib_->ResolveDedupReviewVideoDecision(v.ID, false, c.claimID);
    ASSERT_TRUE(message.has_value()) << message.error().text();
    EXPECT_EQ(*message, c.message);
    EXPECT_EQ(video(v.ID).SkipKind, kConfirmed) << "the local decision stands";
  }
  EXPECT_TRUE(logs_->find("dedup iapi: synced video already registered").has_value());
  EXPECT_TRUE(logs_->find("dedup iapi: insert_synced_video failed").has_value());
}

TEST_F(DedupReviewTest, forcingSyncReleasesTheVideoAndUnregistersAnEarlierConfirmation) {
  struct Case {
    std::string name;
    std::string kind;
    bool registered;
    // How many removal requests this case alone should add. A video that was merely pending was
    // never registered by a confirmation, so none is sent for it.
    size_t removals;
    std::string log;
  };
  int n = 0;
  for (const Case& c :
       {Case{"confirmed and registered", kConfirmed, true, 1, "dedup iapi: remove_synced_video succeeded"},
        Case{"confirmed, never registered", kConfirmed, false, 1, "dedup iapi: synced video already absent"},
        Case{"only awaiting review", kPending, false, 0, ""}}) {
    SCOPED_TRACE(c.name);
    std::string youtubeID = "vid_force" + std::to_string(++n);
    queries::Video v = heldVideo(youtubeID, kTalk, c.kind);
    sql("UPDATE videos SET retry_count = 5 WHERE id = ?", {v.ID});
    // Makes the fake know the video as synced. Without this the removal is answered as absent,
    // which is the second case.
    if (c.registered) api.setSyncedVideos("UC_review", {{.VideoID = youtubeID, .Status = "published"}});
    // The fake collects forms over all cases, so the check below compares the difference and not
    // the total.
    size_t removalsBefore = api.formsSentTo("/zentrisync/remove_synced_video").size();

    // `true` forces the sync. The claim id has no use on this path, and no registration may come
    // of it, as the check after the loop confirms.
    auto message = lib_->ResolveDedupReviewVideoDecision(v.ID, true, "ignored");
    ASSERT_TRUE(message.has_value()) << message.error().text();
    EXPECT_EQ(*message, "");
    queries::Video queued = video(v.ID);
    EXPECT_EQ(queued.StatusID, db::kStatusQueued);
    EXPECT_EQ(queued.DedupOverride, 1);
    EXPECT_EQ(queued.SkipKind, "");
    EXPECT_EQ(queued.RetryCount, 0);
    EXPECT_EQ(api.formsSentTo("/zentrisync/remove_synced_video").size() - removalsBefore, c.removals);
    if (!c.log.empty()) {
      EXPECT_TRUE(logs_->find(c.log).has_value());
    }
  }
  EXPECT_TRUE(api.formsSentTo("/zentrisync/insert_synced_video").empty());
  // Removing a video the server doesn't have reaches the wanted state anyway, so it is logged as
  // already absent and not as a failure.
  EXPECT_FALSE(logs_->find("dedup iapi: remove_synced_video failed").has_value());
}

TEST_F(DedupReviewTest, aDecisionOnAVideoNoLongerHeldIsRefused) {
  auto requeued = heldVideo("vid_requeued", kTalk, kPending);
  // The video has a duplicate kind, but its status is now queued, so it has left the review. The
  // filtered video below is the reverse: still rejected, but of another kind.
  setStatus(requeued.ID, db::kStatusQueued);
  auto filtered = addKnownVideo(subject.ID, "vid_filtered", kTalk);
  hold(filtered.ID, "filtered", "too old");

  auto first = lib_->ResolveDedupReviewVideoDecision(requeued.ID, false, "c");
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().text(), "video is not in reviewable skipped state");
  auto second = lib_->ResolveDedupReviewVideoDecision(filtered.ID, true, "");
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().text(), "video is not a dedup review candidate");
  // An unknown id reports the database's own "no rows" error, so callers can tell it from a video
  // that exists but can't be decided.
  EXPECT_TRUE(base::is(lib_->ResolveDedupReviewVideoDecision(424242, false, "").error(), db::ErrNoRows));
  EXPECT_EQ(video(filtered.ID).DedupOverride, 0);
  // Refusal comes before any outside call, so a stale decision never reaches the sync API.
  EXPECT_TRUE(api.calls().empty());
}

// The text has to say what is missing: a synced video, a video_id or a record, in any letter case.
// A bare "not found" could come from a wrong address just as well, so it does not count, and
// neither does a gateway error.
TEST(DedupReviewHelpersTest, aMissingRegistrationIsReadFromTheRefusalsText) {
  struct Case {
    const char* text;
    bool missing;
  };
  for (Case c :
       {Case{"iapi error: synced video not found", true}, Case{"iapi error: Not Found: video_id abc", true},
        Case{"iapi error: record does not exist", true}, Case{"iapi error: not found", false},
        Case{"   ", false}, Case{"server returned non-OK status: 502", false}}) {
    EXPECT_EQ(isMissingSyncedVideoIAPIError(base::Error(c.text)), c.missing) << c.text;
  }
}

TEST(DedupReviewHelpersTest, theStillOfAVideoNeedsAYoutubeId) {
  EXPECT_EQ(youtubeThumbnailURL(" dQw4w9WgXcQ "), "https://i.ytimg.com/vi/dQw4w9WgXcQ/mqdefault.jpg");
  EXPECT_EQ(youtubeThumbnailURL("  "), "");
  // An id with a slash, a dot path or a query would change the address it is put into, so the
  // result is empty instead. Blanks around a valid id are merely trimmed.
  EXPECT_EQ(youtubeThumbnailURL("../x?y=1"), "");
  EXPECT_EQ(youtubeThumbnailURL("a/b"), "");
  // The second argument replaces the default host, and the path after it stays the same.
  EXPECT_EQ(youtubeThumbnailURL("abc", "http://127.0.0.1:1"), "http://127.0.0.1:1/vi/abc/mqdefault.jpg");
}

}  // namespace
}  // namespace library
