/*
 * Pins the JSON that download and upload progress events turn into. Bare events are compared as
 * whole objects, so an unexpected key fails the test just as a missing one does, and filled events
 * show that the optional keys come back once their members are set.
 */
#include "library/engine/progress_events.h"

#include <gtest/gtest.h>

namespace library {
namespace {

TEST(ProgressEventsTest, emptyMembersAreLeftOutWhereThePageExpectsIt) {
  DownloadProgressEvent bare;
  bare.VideoID = 7;
  bare.YoutubeID = "abc";
  // A download writes its progress and byte counts even at zero; only the text and retry members
  // disappear.
  EXPECT_EQ(nlohmann::json(bare),
            nlohmann::json::parse(
                R"({"videoId":7,"youtubeId":"abc","progress":0.0,"downloadedBytes":0,"totalBytes":0})"));

  DownloadProgressEvent retry = bare;
  retry.Progress = 0.5;
  retry.DownloadedBytes = 10;
  retry.TotalBytes = 20;
  retry.Speed = "1.2MiB/s";
  retry.ETA = "00:03";
  retry.Status = "retrying";
  retry.FailureReason = "HTTP Error 403";
  retry.RetryAttempt = 2;
  retry.RetryMaxAttempts = 3;
  retry.RetryWaitSeconds = 8;
  retry.RetryReason = "forbidden";
  nlohmann::json full = retry;
  for (const char* key : {"speed", "eta", "status", "failureReason", "retryAttempt", "retryMaxAttempts",
                          "retryWaitSeconds", "retryReason"}) {
    EXPECT_TRUE(full.contains(key)) << key;
  }
  EXPECT_EQ(full["retryWaitSeconds"], 8);

  UploadProgressEvent upload;
  upload.VideoID = 9;
  upload.YoutubeID = "xyz";
  upload.Progress = 1;
  // Unlike a download, an upload also drops byte counts that are zero, and a false `resumed` with
  // them.
  EXPECT_EQ(nlohmann::json(upload),
            nlohmann::json::parse(R"({"videoId":9,"youtubeId":"xyz","progress":1.0})"));
  upload.Resumed = true;
  upload.UploadedBytes = 5;
  upload.TotalBytes = 6;
  upload.Status = "failed";
  upload.FailureReason = "boom";
  EXPECT_EQ(nlohmann::json(upload),
            nlohmann::json::parse(R"({"videoId":9,"youtubeId":"xyz","progress":1.0,"uploadedBytes":5,
                                     "totalBytes":6,"resumed":true,"status":"failed","failureReason":"boom"})"));
}

}  // namespace
}  // namespace library
