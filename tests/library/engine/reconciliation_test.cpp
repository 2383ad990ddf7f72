/*
 * Tests how local videos marked as uploaded are brought back in line with what the upload service
 * lists. A run lists each channel that has a token, folds the uploads into an index of best status
 * and presence per video, re-queues videos the service wants again, and re-queues uploaded ones it
 * does not hold. Failures of one channel or video are logged and the run still succeeds; only a
 * failure of its own reads is returned. The tests use a fake service and a real database, and also
 * cover the hourly gate that decides when a periodic run is due.
 */
#include "library/engine/reconciliation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine_fixture.h"
#include "fakes/upload_service_fake.h"
#include "library/db/video_status.h"
#include "vclient/api_error.h"

namespace library {
namespace {

using namespace std::chrono_literals;

constexpr const char* kToken = "acct-token";
const std::string kChannelA = "UCaaaaaaaaaaaaaaaaaaaaaa";
const std::string kChannelB = "UCbbbbbbbbbbbbbbbbbbbbbb";
const std::string kChannelC = "UCcccccccccccccccccccccc";

apitypes::Upload upload(const std::string& channel, const std::string& video,
                        const apitypes::UploadStatus& status) {
  apitypes::Upload u;
  u.ChannelID = channel;
  u.VideoID = video;
  u.Status = status;
  return u;
}

// Best status and presence are worked out separately. With terminated and processed listed,
// terminated ranks higher and becomes the best status, yet processed alone is enough to make the
// video present.
TEST(RemoteUploadIndexTest, theHighestRankStandsAndAnyPresentUploadCounts) {
  using namespace apitypes;
  struct Case {
    std::vector<UploadStatus> listed;
    std::string best;
    bool present;
  };
  // Created and receiving appear in both orders to show that rank decides, not position. An
  // unknown status such as "archived" ranks below created, and position only matters between equal
  // ranks.
  const std::vector<Case> cases = {
      {{UploadStatusTerminated}, "terminated", false},
      {{UploadStatusTerminated, UploadStatusProcessed}, "terminated", true},
      {{UploadStatusCreated, UploadStatusReceiving}, "receiving", false},
      {{UploadStatusReceiving, UploadStatusCreated}, "receiving", false},
      {{UploadStatusReceived}, "received", true},
      {{UploadStatusSynchronizing}, "synchronizing", true},
      {{UploadStatusSynchronized, UploadStatusResync}, "resync", true},
      {{UploadStatus("archived"), UploadStatusCreated}, "created", false},
      // Equal ranks: the later upload's text stands.
      {{UploadStatus("archived"), UploadStatus("lost")}, "lost", false},
  };
  for (const Case& c : cases) {
    std::vector<Upload> uploads;
    for (const UploadStatus& s : c.listed) uploads.push_back(upload(kChannelA, "vid", s));
    // A processed upload of another video is always in the list, so presence leaking from one
    // video to another would show up in the cases that expect false.
    uploads.push_back(upload(kChannelA, "other", UploadStatusProcessed));
    RemoteUploadIndex index = indexUploads(uploads);
    SCOPED_TRACE(c.best);
    EXPECT_EQ(index.bestStatus.at("vid"), c.best);
    EXPECT_EQ(index.present.contains("vid"), c.present);
  }
}

TEST(DescribeListUploadsErrorTest, namesTheRefusalByItsStatusCode) {
  struct Case {
    int status;
    std::string text;
  };
  const std::vector<Case> cases = {
      {400, "reconcile uploads: failed to list uploads (bad request)"},
      {401, "reconcile uploads: failed to list uploads (unauthorized)"},
      {403, "reconcile uploads: failed to list uploads (forbidden)"},
      {404, "reconcile uploads: failed to list uploads (not found)"},
      {502, "reconcile uploads: failed to list uploads (status 502)"},
  };
  for (const Case& c : cases) {
    base::Error api =
        vclient::makeAPIError({.Method = "GET", .Path = "/uploads/UC1/", .StatusCode = c.status});
    // The API error is wrapped first, so the status code has to be found through the chain of
    // causes and not just on the outermost error.
    EXPECT_EQ(describeVessorListUploadsError(base::wrap(api, "list uploads")), c.text);
  }
  // An error that carries no HTTP status gets the plain text without a parenthesis.
  EXPECT_EQ(describeVessorListUploadsError(base::Error("connection refused")),
            "reconcile uploads: failed to list uploads");
}

class ReconcileTest : public EngineTest {
 protected:
  // Kept out of SetUp because the gate test builds an engine without the service.
  Library& buildAgainstService() { return build({WithVessorServer(service_.url())}); }

  // Each uploaded video gets one file row, which lets the tests tell a re-queue that drops the
  // files from one that keeps them. The row is read again at the end so that the returned copy has
  // the new status and remote ID.
  queries::Video uploadedVideo(int64_t channelID, const std::string& youtubeID,
                               const std::string& remoteID = "") {
    queries::Video v = addVideo(channelID, youtubeID);
    setStatus(v.ID, db::kStatusUploaded);
    sql("UPDATE videos SET remote_id = ? WHERE id = ?", {remoteID, v.ID});
    EXPECT_TRUE(q().AddFile(
        ctx_, {.VideoID = v.ID, .Path = youtubeID + "/video.mp4", .Size = 10, .Checksum = std::nullopt}));
    return video(v.ID);
  }

  int64_t fileCount(int64_t videoID) {
    return scalar<int64_t>("SELECT COUNT(*) FROM files WHERE video_id = ?", {videoID});
  }

  std::vector<std::string> listedPaths() const {
    std::vector<std::string> paths;
    for (const auto& r : service_.requests()) paths.push_back(r.method + " " + r.path);
    return paths;
  }

  // Listings succeed with this token; a channel that carries a different one is refused as
  // unauthorized.
  fakes::UploadServiceFake service_{kToken};
};

TEST_F(ReconcileTest, requeuesWhatTheServiceAsksAgainOrLacksAndKeepsWhatItHolds) {
  queries::Channel a = addChannel(kChannelA, kToken);
  queries::Channel b = addChannel(kChannelB, kToken);
  queries::Channel noToken = addChannel(kChannelC, "");
  queries::Video resync = uploadedVideo(a.ID, "resyncVid01", "remote-7");
  queries::Video terminated = uploadedVideo(a.ID, "terminated1");
  queries::Video processed = uploadedVideo(a.ID, "processed01");
  queries::Video missing = uploadedVideo(a.ID, "missingVid1");
  queries::Video receiving = uploadedVideo(a.ID, "receiving01");
  queries::Video otherChannel = uploadedVideo(b.ID, "channelBvid");
  queries::Video unlisted = uploadedVideo(noToken.ID, "noTokenVid1");
  using namespace apitypes;
  // "processed01" has a terminated and a processed upload, so it counts as present and must stay.
  // "receiving01" has only unfinished uploads and counts as lacking. "missingVid1" is left out on
  // purpose, and "unknownVid1" has no local row.
  for (const auto& [video, status] : std::vector<std::pair<std::string, UploadStatus>>{
           {"resyncVid01", UploadStatusResync},
           {"terminated1", UploadStatusTerminated},
           {"processed01", UploadStatusTerminated},
           {"processed01", UploadStatusProcessed},
           {"receiving01", UploadStatusCreated},
           {"receiving01", UploadStatusReceiving},
           {"unknownVid1", UploadStatusResync},
       }) {
    service_.addUpload(upload(kChannelA, video, status));
  }
  service_.addUpload(upload(kChannelB, "channelBvid", UploadStatusSynchronized));
  Library& lib = buildAgainstService();

  ASSERT_TRUE(lib.reconcileUploads());

  // The comparison is exact and ordered: one request for each channel with a token and none for
  // the channel whose token is empty.
  EXPECT_EQ(listedPaths(), (std::vector<std::string>{"GET /v1/uploads/" + kChannelA + "/",
                                                     "GET /v1/uploads/" + kChannelB + "/"}));
  EXPECT_TRUE(service_.problems().empty());

  // A resync starts over: besides the status, the remote ID is cleared and the file rows are
  // removed. The old remote ID survives only in the log.
  queries::Video resynced = video(resync.ID);
  EXPECT_EQ(resynced.StatusID, db::kStatusQueued);
  EXPECT_EQ(resynced.RemoteID, "");
  EXPECT_EQ(fileCount(resync.ID), 0);
  auto resyncLog = logs_->findAll("video re-queued for resync");
  ASSERT_EQ(resyncLog.size(), 1u);
  EXPECT_EQ(resyncLog[0].text("video_id"), "resyncVid01");
  EXPECT_EQ(resyncLog[0].text("cleared_remote_id"), "remote-7");

  for (const queries::Video& v : {terminated, missing, receiving}) {
    SCOPED_TRACE(v.YoutubeID);
    EXPECT_EQ(video(v.ID).StatusID, db::kStatusQueued);
    EXPECT_EQ(fileCount(v.ID), 1) << "a video the service lacks keeps its files";
  }
  // The video of the channel without a token stays uploaded because its channel was never listed,
  // so its absence from the index proves nothing.
  for (const queries::Video& v : {processed, otherChannel, unlisted}) {
    SCOPED_TRACE(v.YoutubeID);
    EXPECT_EQ(video(v.ID).StatusID, db::kStatusUploaded);
  }
  std::map<std::string, std::string> remoteStatus;
  for (const auto& r :
       logs_->findAll("reconcile uploads: local uploaded video missing from remote, re-queuing")) {
    remoteStatus[r.text("youtube_id")] = r.text("remote_status");
  }
  // The logged remote status is the best one listed, or "missing" when the service lists no upload
  // for the video at all.
  EXPECT_EQ(remoteStatus,
            (std::map<std::string, std::string>{
                {"terminated1", "terminated"}, {"missingVid1", "missing"}, {"receiving01", "receiving"}}));
  auto unknown = logs_->findAll("reconcile uploads: resync requested for unknown local video, skipping");
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].text("video_id"), "unknownVid1");

  // One resync plus three missing videos make four. The resync request for the unknown video is in
  // none of the counts.
  auto summary = logs_->find("reconcile uploads: re-queued videos for reprocessing");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->text("resync_count"), "1");
  EXPECT_EQ(summary->text("verify_count"), "3");
  EXPECT_EQ(summary->text("total_count"), "4");
  EXPECT_FALSE(logs_->find("reconcile uploads completed with partial failures"));
  EXPECT_FALSE(logs_->find("reconcile uploads completed with list failures"));

  // The listing warms the upload-service filter of each listed channel.
  EXPECT_EQ(
      scalar<int64_t>("SELECT COUNT(*) FROM filter_cache WHERE source = 'vessor' AND channel_youtube_id = ?",
                      {kChannelA}),
      5)
      << "one row per listed video";
  // Seven uploads were listed for the first channel but only five distinct videos. The cache keeps
  // the later upload, "processed", whereas the index ranks "terminated" higher for the same video,
  // so the two must not be swapped for each other.
  EXPECT_EQ(
      scalar<std::string>("SELECT status FROM filter_cache WHERE source = 'vessor' AND video_youtube_id = ?",
                          {"processed01"}),
      "processed")
      << "the later upload of a video is kept";
  EXPECT_EQ(
      scalar<std::string>("SELECT status FROM filter_cache WHERE source = 'vessor' AND video_youtube_id = ?",
                          {"channelBvid"}),
      "synchronized");
}

// A refused listing must not be read as an empty one, or every uploaded video of that channel
// would look missing and be re-queued.
TEST_F(ReconcileTest, aRefusedListingLeavesItsChannelAloneAndTheRunGoesOn) {
  queries::Channel refused = addChannel(kChannelA, "revoked-token");
  queries::Channel served = addChannel(kChannelB, kToken);
  queries::Video keep = uploadedVideo(refused.ID, "refusedVid1");
  queries::Video gone = uploadedVideo(served.ID, "servedVid01");
  // Both channels are known to the service but hold no uploads. The second one's listing therefore
  // succeeds and is empty, which makes its video count as missing.
  service_.addChannel(kChannelA);
  service_.addChannel(kChannelB);
  Library& lib = buildAgainstService();

  ASSERT_TRUE(lib.reconcileUploads());

  auto warn = logs_->find("reconcile uploads: failed to list uploads (unauthorized)");
  ASSERT_TRUE(warn);
  EXPECT_EQ(warn->level, base::log::Level::warn);
  EXPECT_EQ(warn->text("channel"), kChannelA);
  EXPECT_EQ(video(keep.ID).StatusID, db::kStatusUploaded);
  EXPECT_EQ(video(gone.ID).StatusID, db::kStatusQueued);
  auto done = logs_->find("reconcile uploads completed with list failures");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->text("list_failures"), "1");
}

TEST_F(ReconcileTest, aFailedRequeueChangesNothingOfThatVideoAndIsReported) {
  queries::Channel a = addChannel(kChannelA, kToken);
  // Not uploaded, so only the resync request touches it.
  queries::Video stuck = uploadedVideo(a.ID, "stuckVideo1", "remote-1");
  setStatus(stuck.ID, db::kStatusUploadFailed);
  queries::Video other = uploadedVideo(a.ID, "otherVideo1", "remote-2");
  service_.addUpload(upload(kChannelA, "stuckVideo1", apitypes::UploadStatusResync));
  service_.addUpload(upload(kChannelA, "otherVideo1", apitypes::UploadStatusResync));
  // The last step of the stuck video's re-queue fails.
  sql("CREATE TRIGGER refuse_delete BEFORE DELETE ON files WHEN OLD.video_id = " + std::to_string(stuck.ID) +
      " BEGIN SELECT RAISE(ABORT, 'files are locked'); END");
  Library& lib = buildAgainstService();

  ASSERT_TRUE(lib.reconcileUploads());

  // Status, remote ID and files are all as before although only the file deletion was refused, so
  // the steps of a re-queue stand or fall together. The other video is still re-queued.
  queries::Video unchanged = video(stuck.ID);
  EXPECT_EQ(unchanged.StatusID, db::kStatusUploadFailed);
  EXPECT_EQ(unchanged.RemoteID, "remote-1");
  EXPECT_EQ(fileCount(stuck.ID), 1);
  EXPECT_EQ(video(other.ID).StatusID, db::kStatusQueued);
  auto failed = logs_->find("reconcile uploads: failed to re-queue video for resync");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text("video_id"), "stuckVideo1");
  auto partial = logs_->find("reconcile uploads completed with partial failures");
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->text("resync_failures"), "1");
  // The stuck video is not in the uploaded state, so the check for missing uploads passes over it
  // and its failure is counted only once.
  EXPECT_EQ(partial->text("verify_failures"), "0");
}

TEST_F(ReconcileTest, failsOnlyWhenItsOwnReadsFail) {
  Library& lib = buildAgainstService();
  ASSERT_TRUE(lib.reconcileUploads()) << "no channels, nothing to do";
  EXPECT_EQ(service_.requests().size(), 0u);

  addChannel(kChannelA, kToken);
  // Stopping cancels the engine's context, so reading the channels already fails and the run
  // returns that error instead of logging it and going on.
  lib.StopProcessing();
  auto stopped = lib.reconcileUploads();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text(), "can't get channels: context canceled");
}

// Opening the gate also records the time it was given. After opening at `start`, it is shut at 59
// minutes and opens again at exactly 60, so the limit is inclusive.
TEST_F(ReconcileTest, theGateOpensOncePerHour) {
  Library& lib = build();
  base::TimePoint start = clock_.now();
  EXPECT_TRUE(lib.shouldRunPeriodicReconcileUploads(start));
  EXPECT_FALSE(lib.shouldRunPeriodicReconcileUploads(start + 59min));
  EXPECT_TRUE(lib.shouldRunPeriodicReconcileUploads(start + 60min));

  // An attempt recorded from outside holds the gate shut just like an opening does: only 30
  // minutes have passed since it, although the last opening was much longer ago.
  lib.markReconcileUploadsAttempt(start + 3h);
  EXPECT_FALSE(lib.shouldRunPeriodicReconcileUploads(start + 3h + 30min));

  // The gate is due here, two hours after the recorded attempt, and eight threads ask with the
  // same time. Only one may get true, so checking the time and recording it must be a single step.
  std::atomic<int> opened = 0;
  std::vector<std::jthread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] { opened += lib.shouldRunPeriodicReconcileUploads(start + 5h) ? 1 : 0; });
  }
  // Destroying the threads joins them, so the count is final before it is read.
  callers.clear();
  EXPECT_EQ(opened.load(), 1);
}

}  // namespace
}  // namespace library
