/*
 * Runs the metadata stage for single videos against a scripted yt-dlp and checks what ends up in
 * the video's row. A video enters in status 10 and leaves for 15 on success, for 99 on a rejection
 * or skip, or for the metadata-failed status when the failure counts as a retry. fetch() gives the
 * stage's own result; processMetadataVideo() is the worker's step around it, which turns a filter
 * rejection into a success, pauses after a success and reports errors to the limiter. The yt-dlp
 * script of a video has to be added before its stage starts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "downloader/ytdlp_error.h"
#include "fakes/upload_service_fake.h"
#include "library/engine/errors.h"
#include "stage_fixture.h"
#include "support/wait_for.h"

namespace library {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Returns the whole file, line breaks included, so that it can be compared with the stored text as
// it is. A file that cannot be opened gives an empty string, not an error.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Channels added beside the fixture's own channel_, so that de-duplication or a token set on them
// leaves channel_ as it was.
constexpr const char* kDedupChannelYT = "UCdedup";
constexpr const char* kTokenChannelYT = "UCtoken";

class MetadataStageTest : public StageTest {
 protected:
  // The metadata run of one video.
  static fakes::Json metadataRunOf(const std::string& youtubeID) {
    // Both conditions are needed: the id ties the script to one video, and "--skip-download" keeps
    // it from answering a real download of that same video.
    return {{"has", {"--skip-download"}}, {"arg_contains", {"v=" + youtubeID}}};
  }

  // A video of a channel with de-duplication on, whose metadata will match
  // a claim the platform already has.
  queries::Video duplicateOnThePlatform(const std::string& youtubeID) {
    // ID 0 means the channel has not been added yet. Later calls in the same test reuse it, so
    // several duplicates share one channel.
    if (dedupChannel_.ID == 0) {
      dedupChannel_ = addChannel(kDedupChannelYT, "");
      sql("UPDATE channels SET dedup_enabled = 1 WHERE id = ?", {dedupChannel_.ID});
    }
    // The claim's title has the same "Title of <id>" form as the scripted metadata, and its time
    // is the publishing day that metadata carries. That is what lets the second filter pass report
    // a score of 100%.
    EXPECT_TRUE(q().InsertZentriClaim(ctx_, {dedupChannel_.ID, "claim-" + youtubeID, "Title of " + youtubeID,
                                             "About " + youtubeID, 95, 1767571200 /* 2026-01-05 */, "", ""}));
    // The stage expects a video that has already been picked, so the status is set by hand and the
    // row is read again; the copy in `added` still holds the old status.
    auto added = addVideo(dedupChannel_.ID, youtubeID);
    setStatus(added.ID, db::kStatusRetrievingMetadata);
    fake_.add({.match = metadataRunOf(youtubeID), .steps = {fakes::writeInfoJson(info(youtubeID))}});
    return video(added.ID);
  }

  int64_t newBatch() {
    auto batch = q().CreateSyncBatch(ctx_, {channel_.ID, 1, 10});
    EXPECT_TRUE(batch.has_value());
    return batch->ID;
  }
  queries::Channel dedupChannel_;
  // Reads the stored count as it is, without computing it. Tests write -1 into it first, a value
  // no count can produce, so that a refresh by the stage can be told from no refresh.
  int64_t metadataCompleted(int64_t batchID) {
    return scalar<int64_t>("SELECT metadata_completed FROM sync_batches WHERE id = ?", {batchID});
  }
};

TEST_F(MetadataStageTest, aPickedVideoGetsItsMetadataStoredAndMovesTo15) {
  int64_t batch = newBatch();
  auto v = picked("vidOK", db::kStatusRetrievingMetadata, batch);
  fake_.add({.match = metadataRunOf("vidOK"), .steps = {fakes::writeInfoJson(info("vidOK"))}});

  ASSERT_TRUE(fetch(v));
  queries::Video row = video(v.ID);
  EXPECT_EQ(row.StatusID, db::kStatusMetadataRetrieved);
  EXPECT_EQ(row.Title, "Title of vidOK");
  EXPECT_EQ(row.Metadata, readFile(metadataFile("vidOK"))) << "the file's text as it lies on disk";
  ASSERT_TRUE(row.PublishedAt.has_value());
  EXPECT_EQ(base::formatRfc3339(*row.PublishedAt), "2026-01-05T00:00:00Z");
  EXPECT_FALSE(row.ProgressPercentage.has_value());
  EXPECT_EQ(row.FailureReason, "");
  EXPECT_EQ(metadataCompleted(batch), 1);
  // The fifth argument is the output path without an extension: for "vidOK" it is the video's
  // folder plus "vidOK". The metadata file then lies at that path plus ".info.json".
  EXPECT_EQ(fake_.invocations().at(0).args.at(4), (videoFolder("vidOK") / "vidOK").string());
  EXPECT_TRUE(logs_->find("metadata processing complete").has_value());
}

// Two outcomes are told apart. A recognised cause moves the video to 99 with a skip kind and, for
// some kinds, a time for the next check. Anything else moves it to the metadata-failed status and
// counts a retry. Whether the worker also gets an error is a separate matter: the bot check is
// both a skip and a returned error.
TEST_F(MetadataStageTest, eachMetadataFailureEndsAsItsClassificationSays) {
  int64_t batch = newBatch();
  struct Case {
    std::string id;
    std::vector<fakes::Json> steps;
    int exit;
    int64_t status;
    std::string kind;
    std::optional<base::Duration> recheck;
    bool returnsError;
    std::string reason;  // empty: the error's text
  };
  std::vector<Case> cases = {
      {"members",
       {fakes::err("ERROR: [youtube] members: Join this channel to get access to members-only content")},
       1,
       db::kStatusRejected,
       "members_only",
       24h,
       false,
       "members-only"},
      // A bot check also reaches the worker, so that the limiter slows down.
      {"botcheck",
       {fakes::err("ERROR: [youtube] botcheck: Sign in to confirm you're not a bot")},
       1,
       db::kStatusRejected,
       "bot_check",
       6h,
       true,
       "turning on cookies is recommended"},
      {"fatal",
       {fakes::err("ERROR: Failed to execute script '__main__' due to unhandled exception")},
       1,
       db::kStatusRejected,
       "fatal",
       std::nullopt,
       false,
       "internal yt-dlp error"},
      {"transient",
       {fakes::err("ERROR: [youtube] transient: HTTP Error 503: Service Unavailable")},
       1,
       db::kStatusMetadataFailed,
       "",
       std::nullopt,
       true,
       "[youtube] transient: HTTP Error 503: Service Unavailable"},
      {"other",
       {fakes::err("ERROR: [youtube] other: Something nobody expected")},
       1,
       db::kStatusMetadataFailed,
       "",
       std::nullopt,
       true,
       "[youtube] other: Something nobody expected"},
      {"nofile",
       {},
       0,
       db::kStatusMetadataFailed,
       "",
       std::nullopt,
       true,
       "yt-dlp wrote no metadata file UCstage/nofile/nofile.info.json"},
      // An unreadable file is a failure counted like the others, not a
      // video left in 10 to fail again at every start.
      {"garbled",
       {{{"write", {{"path", (videoFolder("garbled") / "garbled.info.json").string()}, {"content", "{"}}}}},
       0,
       db::kStatusMetadataFailed,
       "",
       std::nullopt,
       true,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // One script per id, so the scripts left over from earlier cases do not answer this one.
    fake_.add({.match = metadataRunOf(c.id), .steps = c.steps, .exit = c.exit});
    auto v = picked(c.id, db::kStatusRetrievingMetadata, batch);
    sql("UPDATE sync_batches SET metadata_completed = -1 WHERE id = ?", {batch});
    // Taken before the fetch, since the next check is set during it. For "members" the row must
    // then hold about started + 24h.
    base::TimePoint started = clock_.now();

    base::Status result = fetch(v);

    EXPECT_EQ(result.has_value(), !c.returnsError) << (result ? "" : result.error().text());
    queries::Video row = video(v.ID);
    EXPECT_EQ(row.StatusID, c.status);
    EXPECT_EQ(row.SkipKind, c.kind);
    // The "garbled" case leaves its reason empty, so its failure text is not compared; its status,
    // kind and retry count still are.
    if (!c.reason.empty()) EXPECT_EQ(row.FailureReason, c.reason);
    if (c.recheck) {
      expectAbout(row.SkipNextCheckAt, started + *c.recheck);
    } else {
      EXPECT_FALSE(row.SkipNextCheckAt.has_value());
    }
    // A skip must not use up a retry: the count goes from 0 to 1 for the metadata-failed status
    // and stays 0 for a rejected video.
    EXPECT_EQ(row.RetryCount, c.status == db::kStatusMetadataFailed ? 1 : 0);
    EXPECT_GE(metadataCompleted(batch), 0) << "the batch's count was refreshed";
  }

  // A video outside any batch leaves the batch alone.
  sql("UPDATE sync_batches SET metadata_completed = -1 WHERE id = ?", {batch});
  fake_.add({.match = metadataRunOf("loner"), .steps = {fakes::writeInfoJson(info("loner"))}});
  ASSERT_TRUE(fetch(picked("loner", db::kStatusRetrievingMetadata)));
  // The video was picked without a batch, so the -1 written beforehand must still be there.
  EXPECT_EQ(metadataCompleted(batch), -1);
}

TEST_F(MetadataStageTest, theFiltersRejectBeforeTheFetchAndAgainWithTheMetadata) {
  // Before the fetch: the local filter sees the channel disabled.
  auto early = picked("early", db::kStatusRetrievingMetadata);
  // The channel is disabled after the pick, so the stage has to look at the channel again instead
  // of relying on the check made when the video was picked.
  sql("UPDATE channels SET disabled = 1 WHERE id = ?", {channel_.ID});
  base::Status rejected = fetch(early);
  ASSERT_FALSE(rejected.has_value());
  // The rejection is an error of a known kind with the verdict added to its text. Callers can test
  // the kind with base::is() and do not have to compare texts.
  EXPECT_TRUE(base::is(rejected.error(), ErrRejectedByFilters));
  EXPECT_EQ(rejected.error().text(), "rejected by video filters: channel disabled");
  EXPECT_EQ(video(early.ID).StatusID, db::kStatusRejected);
  EXPECT_EQ(video(early.ID).SkipKind, "channel_disabled");
  EXPECT_EQ(video(early.ID).FailureReason, "channel disabled");
  EXPECT_TRUE(fake_.invocations().empty()) << "no metadata fetched for a rejected video";

  // After it: the platform already has a claim that matches the metadata.
  auto late = duplicateOnThePlatform("late");
  rejected = fetch(late);
  ASSERT_FALSE(rejected.has_value());
  EXPECT_TRUE(base::is(rejected.error(), ErrRejectedByFilters));
  queries::Video row = video(late.ID);
  EXPECT_EQ(row.StatusID, db::kStatusRejected);
  EXPECT_EQ(row.SkipKind, "duplicate_pending_review");
  EXPECT_EQ(row.FailureReason, "duplicate of: Title of late (score: 100%)");
  EXPECT_EQ(row.Title, "Title of late") << "the stored metadata stays";
  EXPECT_FALSE(row.Metadata.empty());
  EXPECT_TRUE(row.PublishedAt.has_value());
  // The row keeps the metadata text, but the file on disk is gone, so a rejected video leaves no
  // info file in the download folder.
  EXPECT_FALSE(fs::exists(downloads() / kDedupChannelYT / "late" / "late.info.json"));
}

// The worker takes a rejection for a success and drops it; a skip that
// could not be written must not go unseen.
TEST_F(MetadataStageTest, aRejectionWhoseSkipCannotBeWrittenIsLoggedAndKeptInTheError) {
  // The trigger fails just those updates that set status 99. Other writes to the row still pass,
  // so the failure falls exactly on the recording of the skip.
  sql("CREATE TRIGGER refuse_skips BEFORE UPDATE OF status_id ON videos WHEN NEW.status_id = 99 "
      "BEGIN SELECT RAISE(ABORT, 'skips refused'); END");
  auto v = duplicateOnThePlatform("refused");

  base::Status stepped = drive([&] { return lib_->processMetadataVideo(v, lib_->logger()); });
  EXPECT_TRUE(stepped.has_value()) << "a rejection counts as done";
  auto logged = logs_->find("failed to record filter rejection");
  ASSERT_TRUE(logged.has_value());
  EXPECT_EQ(logged->text("verdict"), "duplicate of: Title of refused (score: 100%)");
  // The log entry must carry the database's own message beside the verdict; the verdict alone
  // would not show that the skip was lost.
  EXPECT_NE(logged->text("err").find("skips refused"), std::string::npos);
  // Not 15: a download worker would take the rejected video from there.
  EXPECT_EQ(video(v.ID).StatusID, db::kStatusRetrievingMetadata);
}

// A download worker picks a video the moment it reaches 15; one the second
// pass rejects must go straight from 10 to 99.
TEST_F(MetadataStageTest, aVideoTheSecondPassRejectsIsNeverOfferedToTheDownloadPick) {
  auto rejected = duplicateOnThePlatform("rejected");
  auto accepted = picked("accepted", db::kStatusRetrievingMetadata);
  fake_.add({.match = metadataRunOf("accepted"), .steps = {fakes::writeInfoJson(info("accepted"))}});
  // Recording starts after the setup, because the setup itself writes status 10 and that would
  // show up in the lists compared below.
  recordStatusWrites();

  ASSERT_FALSE(fetch(rejected).has_value());
  ASSERT_TRUE(fetch(accepted).has_value());

  // A lone "99" proves that 15 was not written even for a moment. Looking at the final status
  // alone would miss a brief 15 that a download worker could act on.
  EXPECT_EQ(statusesWritten(rejected.ID), "99");
  EXPECT_EQ(video(rejected.ID).Title, "Title of rejected") << "the metadata is stored all the same";
  EXPECT_EQ(statusesWritten(accepted.ID), "15");
}

TEST_F(MetadataStageTest, aLiveOrUpcomingStreamIsSkippedForTwoHours) {
  auto v = picked("upcoming", db::kStatusRetrievingMetadata);
  fake_.add({.match = metadataRunOf("upcoming"),
             .steps = {fakes::writeInfoJson(info("upcoming", {{"live_status", " IS_UPCOMING "}}))}});
  base::TimePoint started = clock_.now();
  // Unlike a filter rejection, a live skip makes the stage itself return success, so the caller
  // sees no error and has to look at the row.
  ASSERT_TRUE(fetch(v));
  queries::Video row = video(v.ID);
  EXPECT_EQ(row.StatusID, db::kStatusRejected);
  EXPECT_EQ(row.SkipKind, "live");
  EXPECT_EQ(row.FailureReason, "live stream not ready yet (status=IS_UPCOMING)");
  expectAbout(row.SkipNextCheckAt, started + 2h);
  EXPECT_EQ(row.Metadata, "") << "nothing stored for a stream still to come";
}

TEST_F(MetadataStageTest, theProcessStepHoldsItsSlotAfterASuccessAndReportsErrorsToTheLimiter) {
  auto v = picked("held", db::kStatusRetrievingMetadata);
  fake_.add({.match = metadataRunOf("held"), .steps = {fakes::writeInfoJson(info("held"))}});
  // The step blocks on the fake clock after its success, so it needs a thread of its own; called
  // directly, it would hang the test.
  auto step = std::async(std::launch::async, [&] { return lib_->processMetadataVideo(v, lib_->logger()); });
  // Waits in real time until the step has set its timer. Moving the clock before that would not
  // count towards the pause.
  ASSERT_TRUE(clock_.waitForTimers(1, 20s));
  EXPECT_EQ(video(v.ID).StatusID, db::kStatusMetadataRetrieved) << "the pause comes after the stage";
  // The pause is two seconds: at 1.999 s the step must still be waiting, and the last millisecond
  // lets it go. The 50 ms wait is real time, just long enough to notice a step that ends too
  // early.
  clock_.advance(2s - 1ms);
  EXPECT_EQ(step.wait_for(50ms), std::future_status::timeout);
  clock_.advance(1ms);
  ASSERT_TRUE(step.get());
  // The tracked work ends with the step, so nothing is left that a channel cancel or a resume
  // would take for running.
  EXPECT_EQ(lib_->ActiveVideoWorkCount(), 0u);
  EXPECT_FALSE(lib_->getMetadataRateLimiter()->IsInBackoff());

  // Three failures in a row make the limiter shrink and back off.
  for (const std::string id : {"bot1", "bot2", "bot3"}) {
    // Each round needs a fresh video, because the bot check moves the video to 99.
    auto bot = picked(id, db::kStatusRetrievingMetadata);
    fake_.add({.match = metadataRunOf(id),
               .steps = {fakes::err("ERROR: [youtube] " + id + ": Sign in to confirm you're not a bot")},
               .exit = 1});
    base::Status failed = drive([&] { return lib_->processMetadataVideo(bot, lib_->logger()); });
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(base::is(failed.error(), downloader::ErrCookiesRecommended));
  }
  EXPECT_TRUE(lib_->getMetadataRateLimiter()->IsInBackoff());
  // The limiter starts with kMetadataInitialWorkers, and the three failures together cost it
  // exactly one worker, not one each.
  EXPECT_EQ(lib_->getMetadataRateLimiter()->GetCurrentWorkers(), kMetadataInitialWorkers - 1);
}

// The upload service's list of a channel is read under the engine's stop
// signal: a service that never answers cannot hold a metadata worker, and
// with it the engine's shutdown, once the engine stops.
TEST_F(MetadataStageTest, aStalledUploadServiceListEndsWithTheEnginesStop) {
  fakes::UploadServiceFake service("tok");
  // The service takes the request and sends nothing back, not even a response head, so the reader
  // can be freed by a cancel but not by an answer.
  service.scriptListing(kTokenChannelYT, {.ending = fakes::Reply::Ending::stallBeforeHead});
  // The fixture's first engine is shut down before build() puts another in its place.
  lib_->Shutdown();
  build({WithDownloader(downloader_), WithVessorServer(service.url()),
         WithYoutubeWebHost("http://127.0.0.1:9"),
         WithConcurrency({.Mode = "separate", .Downloads = 1, .Uploads = 1})});
  // The token is what brings the upload service into this channel's filters; without one the fetch
  // would not ask for the list.
  auto channel = addChannel(kTokenChannelYT, "tok");
  auto added = addVideo(channel.ID, "waits");
  setStatus(added.ID, db::kStatusRetrievingMetadata);

  auto fetched = std::async(std::launch::async, [&] { return fetch(video(added.ID)); });
  // The stop has to hit a request that is under way. Stopping earlier would test a fetch that had
  // not reached the service yet.
  ASSERT_TRUE(testing_support::waitFor([&] { return !service.requests().empty(); }));
  auto stopped = std::chrono::steady_clock::now();
  lib_->StopProcessing();
  ASSERT_EQ(fetched.wait_for(5s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 5s);
  EXPECT_FALSE(fetched.get().has_value());
  // An interruption is not a failure: counted as one, it would change the status and use up a
  // retry for something the video did not cause.
  EXPECT_EQ(video(added.ID).StatusID, db::kStatusRetrievingMetadata) << "left for the next start";
}

}  // namespace
}  // namespace library
