/*
 * Checks how a progress record is read from JSON, turned into numbers and written back. Byte
 * counts are kept as the text they arrived in and are converted when asked for, so unusable text
 * gives 0 there and does not stop the decoding. Decoding itself is strict about the kind of a
 * member, but it ignores unknown members and treats null as absent.
 */
#include "downloader/download_progress.h"

#include <gtest/gtest.h>

namespace downloader {
namespace {

// Fills the three members the percentage depends on and leaves the rest at their defaults.
DownloadProgress step(std::string status, std::string downloaded, std::string total) {
  DownloadProgress p;
  p.Status = std::move(status);
  p.DownloadedBytesStr = std::move(downloaded);
  p.TotalBytesStr = std::move(total);
  return p;
}

TEST(DownloadProgressTest, percentageTable) {
  struct Case {
    DownloadProgress p;
    double expected;
  };
  // The result is a fraction, so 25 of 100 is 0.25. An unusable downloaded count gives 0, while a
  // total that is zero or no integer, such as "1234.5", gives 1, and so does "finished" whatever
  // the counts. A leading plus sign is accepted, but a leading space makes the text unusable.
  const std::vector<Case> cases{
      {step("downloading", "25", "100"), 0.25}, {step("downloading", "0", "100"), 0},
      {step("downloading", "NA", "100"), 0},    {step("downloading", "50", "NA"), 1},
      {step("downloading", "50", "1234.5"), 1}, {step("downloading", "50", "0"), 1},
      {step("downloading", "50", ""), 1},       {step("finished", "1", "100"), 1},
      {step("downloading", "+30", "+60"), 0.5}, {step("downloading", " 30", "60"), 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(c.p.Percentage(), c.expected) << c.p.DownloadedBytesStr << " of " << c.p.TotalBytesStr;
  }
}

TEST(DownloadProgressTest, byteCountsAreZeroWhenTheTextIsNoInteger) {
  // This is the largest 64-bit value. One more overflows and gives 0, not the maximum. Negative
  // numbers are kept, and "12abc" counts as no number, not as 12.
  EXPECT_EQ(step("", "9223372036854775807", "").DownloadedBytes(), INT64_MAX);
  EXPECT_EQ(step("", "9223372036854775808", "").DownloadedBytes(), 0);
  EXPECT_EQ(step("", "", "-12").TotalBytes(), -12);
  EXPECT_EQ(step("", "", "12abc").TotalBytes(), 0);
}

TEST(DownloadProgressTest, decodesATemplateLine) {
  // The counts are JSON strings and stay text, so the speed keeps its zeros. The unknown member is
  // skipped although its value is a number.
  auto p = parseDownloadProgress(
      R"({"status":"downloading","downloaded_bytes":"1024","speed":"2048.000000","eta":"3",)"
      R"("total_bytes":"4096","filename":"C:/dl/abc/abc.f137.mp4","unknown":1})");
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->Status, "downloading");
  EXPECT_EQ(p->DownloadedBytesStr, "1024");
  EXPECT_EQ(p->Speed, "2048.000000");
  EXPECT_EQ(p->ETA, "3");
  EXPECT_EQ(p->TotalBytesStr, "4096");
  EXPECT_EQ(p->Filename, "C:/dl/abc/abc.f137.mp4");
  EXPECT_EQ(p->RetryAttempt, 0);
}

TEST(DownloadProgressTest, decodingRefusesMembersOfAnotherKind) {
  // One member of the wrong kind refuses the whole line, in both directions: a number where text
  // belongs, and text where a number belongs.
  EXPECT_FALSE(parseDownloadProgress(R"({"status":"downloading","downloaded_bytes":1024})"));
  EXPECT_FALSE(parseDownloadProgress(R"({"retryAttempt":"1"})"));
  EXPECT_FALSE(parseDownloadProgress(R"({"status":"downloading",)"));
  auto nulls = parseDownloadProgress(R"({"status":null,"eta":null})");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(*nulls, DownloadProgress{});
}

TEST(DownloadProgressTest, jsonKeepsMemberOrderAndLeavesOutEmptyRetryMembers) {
  DownloadProgress p = step("downloading", "1", "2");
  p.Speed = "3";
  p.ETA = "4";
  p.Filename = "f";
  // The ordered type keeps members in the order they were added, while the plain json type would
  // sort them by name and change the dumped text.
  nlohmann::ordered_json json = p;
  EXPECT_EQ(json.dump(),
            R"({"status":"downloading","downloaded_bytes":"1","total_bytes":"2","speed":"3","eta":"4",)"
            R"("filename":"f"})");

  // Empty text members such as the filename are still written; only the retry members disappear
  // when unset.
  DownloadProgress notice;
  notice.Status = "retrying";
  notice.RetryAttempt = 1;
  notice.RetryMaxAttempts = 3;
  notice.RetryWaitSeconds = 5;
  notice.RetryReason = "timed out";
  nlohmann::ordered_json noticeJson = notice;
  EXPECT_EQ(noticeJson.dump(),
            R"({"status":"retrying","downloaded_bytes":"","total_bytes":"","speed":"","eta":"",)"
            R"("filename":"","retryAttempt":1,"retryMaxAttempts":3,"retryWaitSeconds":5,)"
            R"("retryReason":"timed out"})");
  // Decoding the dumped text gives back an equal record, so the retry members survive the round
  // trip.
  auto back = parseDownloadProgress(noticeJson.dump());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, notice);
}

}  // namespace
}  // namespace downloader
