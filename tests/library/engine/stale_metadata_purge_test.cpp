/*
 * Checks the purge that deletes leftover .info.json files below the downloads folder and spares
 * those of queued or downloading videos. Most tests go through the engine, which has to read the
 * video statuses before any file is removed; the last two call purgeStaleMetadata directly with a
 * remover of their own to force failures. An outcome holds a status and an optional result, and
 * both must be looked at: a purge that could not start has an error and no result, while a walk
 * that broke off has an error and the counts so far.
 */
#include "library/engine/stale_metadata_purge.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "housekeeping_fixture.h"

namespace library {
namespace {

namespace fs = std::filesystem;
using namespace db;

class StaleMetadataPurgeTest : public HousekeepingTest {
 protected:
  // The path is relative to the downloads folder, the form in which filesBelow() lists files, so
  // the same string serves to create a file and to look for it.
  std::string metadataOf(const std::string& youtubeID, const std::string& channel = kChannel) {
    return channel + "/" + youtubeID + "/" + youtubeID + ".info.json";
  }
};

TEST_F(StaleMetadataPurgeTest, keepsTheMetadataOfPendingVideosAndRemovesTheRest) {
  queries::Channel channel = addChannel(kChannel, "");
  for (auto [id, status] :
       std::vector<std::pair<std::string, int64_t>>{{"queuedVid01", kStatusQueued},
                                                    {"dlRunning01", kStatusDownloading},
                                                    {"dlFailed001", kStatusDownloadFailed},
                                                    {"uploaded001", kStatusUploaded}}) {
    videoIn(channel.ID, id, status);
    put(metadataOf(id));
  }
  // No row exists for this id. Its metadata is removed like that of a finished video, and the log
  // line then carries an empty status.
  put(metadataOf("noSuchVid01"));
  // A stream file stays even though its video failed and the metadata beside it goes.
  put(std::string(kChannel) + "/dlFailed001/dlFailed001.f137.mp4");
  // The suffix alone is not enough: this file lies directly in the downloads folder and not in a
  // video's folder, so it is neither counted nor removed.
  put("notes.info.json");
  Library& lib = build();

  PurgeStaleMetadataOutcome outcome = lib.PurgeStaleMetadataFiles();

  ASSERT_TRUE(outcome.status) << outcome.status.error().text();
  ASSERT_TRUE(outcome.result);
  // Seven files were put, but only the five metadata files in video folders count: two are
  // preserved and three removed.
  EXPECT_EQ(outcome.result->Examined, 5);
  EXPECT_EQ(outcome.result->Removed, 3);
  EXPECT_EQ(outcome.result->Preserved, 2);
  EXPECT_EQ(outcome.result->Failed, 0);
  EXPECT_EQ(filesBelow(downloads()),
            (std::set<std::string>{metadataOf("queuedVid01"), metadataOf("dlRunning01"),
                                   std::string(kChannel) + "/dlFailed001/dlFailed001.f137.mp4",
                                   "notes.info.json"}));
  std::map<std::string, std::string> statusLogged;
  for (const auto& r : logs_->findAll("removed stale metadata"))
    statusLogged[r.text("youtube_id")] = r.text("status");
  EXPECT_EQ(statusLogged,
            (std::map<std::string, std::string>{
                {"dlFailed001", "download_failed"}, {"uploaded001", "uploaded"}, {"noSuchVid01", ""}}));
  auto done = logs_->find("stale metadata purge completed");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->text("examined"), "5");
}

TEST_F(StaleMetadataPurgeTest, aMissingDownloadsFolderIsAnEmptyPurge) {
  // fs::remove deletes a directory only while it is empty and throws otherwise, so nothing may be
  // put there before this line.
  fs::remove(downloads());
  Library& lib = build();

  PurgeStaleMetadataOutcome outcome = lib.PurgeStaleMetadataFiles();

  ASSERT_TRUE(outcome.status) << outcome.status.error().text();
  ASSERT_TRUE(outcome.result);
  // The counts are summed to check all four at once; as none is negative, a sum of 0 means each is
  // 0.
  EXPECT_EQ(
      outcome.result->Examined + outcome.result->Removed + outcome.result->Preserved + outcome.result->Failed,
      0);
  EXPECT_FALSE(logs_->find("stale metadata purge completed"));
}

TEST_F(StaleMetadataPurgeTest, aDownloadsFolderThatCannotBeLookedAtGivesNoResult) {
  // A plain file in the middle of the path makes the lookup fail with "not a directory". That is
  // an error, unlike the folder that simply does not exist in the test above.
  dir_.write("plain-file", "x");
  Library& lib = build({downloadsAt((dir_ / "plain-file" / "downloads").string())});

  PurgeStaleMetadataOutcome outcome = lib.PurgeStaleMetadataFiles();

  ASSERT_FALSE(outcome.status);
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.status.error().text(), "failed to access work dir: stat " +
                                               (dir_ / "plain-file" / "downloads").string() +
                                               ": not a directory");
}

TEST_F(StaleMetadataPurgeTest, aStoppedEngineCannotReadTheStatusesAndPurgesNothing) {
  put(metadataOf("noSuchVid01"));
  Library& lib = build();
  // Stopping cancels the context the status query needs. The purge has to give up at that point:
  // without the statuses it could not tell pending videos from stale ones.
  lib.StopProcessing();

  PurgeStaleMetadataOutcome outcome = lib.PurgeStaleMetadataFiles();

  ASSERT_FALSE(outcome.status);
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.status.error().text(), "failed to get video statuses: context canceled");
  EXPECT_TRUE(fs::exists(downloads() / metadataOf("noSuchVid01")));
}

TEST_F(StaleMetadataPurgeTest, removalFailuresAreCountedAndTheWalkGoesOn) {
  put(metadataOf("failsToGo01"));
  put(metadataOf("removable01"));
  base::log::Logger log(logs_);
  const fs::path root = downloads();
  // Refuses a single file and really deletes the other, so the counts come out the same whichever
  // of the two the walk meets first.
  FileRemover refuseOne = [&](const fs::path& path) -> base::Status {
    if (path.filename() == "failsToGo01.info.json") return base::fail("remove " + path.string() + ": busy");
    return removeFile(path);
  };

  PurgeStaleMetadataOutcome outcome = purgeStaleMetadata(root, {}, refuseOne, log);

  ASSERT_TRUE(outcome.status);
  EXPECT_EQ(outcome.result->Examined, 2);
  EXPECT_EQ(outcome.result->Removed, 1);
  EXPECT_EQ(outcome.result->Failed, 1);
  auto warned = logs_->find("failed to remove stale metadata");
  ASSERT_TRUE(warned);
  EXPECT_EQ(warned->text("youtube_id"), "failsToGo01");
  EXPECT_EQ(warned->text("path"), (root / metadataOf("failsToGo01")).string());
}

TEST_F(StaleMetadataPurgeTest, aWalkThatFailsHalfWayReportsWhatItDid) {
  // The test needs the walk to visit the folder of kChannel before this one; only then is this
  // folder already gone when its turn comes.
  const std::string second = "UCsecond0000000000000001";
  put(metadataOf("firstVideo1"));
  put(metadataOf("secondVideo", second));
  base::log::Logger log(logs_);
  // The first removal takes the next channel folder away before the walk
  // reaches it.
  FileRemover removeAndPullAway = [&](const fs::path& path) -> base::Status {
    // The walk still tries to open this folder afterwards, because it had listed the channel
    // folders before the first removal.
    fs::remove_all(downloads() / second);
    return removeFile(path);
  };

  PurgeStaleMetadataOutcome outcome = purgeStaleMetadata(downloads(), {}, removeAndPullAway, log);

  ASSERT_FALSE(outcome.status);
  EXPECT_EQ(
      outcome.status.error().text(),
      "failed to walk work dir: open " + (downloads() / second).string() + ": no such file or directory");
  // The file removed before the error stays counted, so a caller can report partial work.
  ASSERT_TRUE(outcome.result);
  EXPECT_EQ(outcome.result->Examined, 1);
  EXPECT_EQ(outcome.result->Removed, 1);
  EXPECT_FALSE(logs_->find("stale metadata purge completed"));
}

}  // namespace
}  // namespace library
