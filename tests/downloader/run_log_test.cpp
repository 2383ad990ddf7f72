/*
 * Pins the text side of logging a yt-dlp run: showing its arguments, giving an error a short label
 * and writing the record of a failed command. No process runs here. The failure record goes
 * through a logger into a handler that keeps it in memory, so its level, message and fields can be
 * read back.
 */
#include "downloader/run_log.h"

#include <gtest/gtest.h>

#include "base/log/capturing_handler.h"
#include "downloader/ytdlp_error.h"

namespace downloader {
namespace {

TEST(RunLogTest, displayQuotesEveryArgumentThatIsNotPlain) {
  // An empty argument must still be visible, so it shows as a pair of quotes. The quote inside
  // it's is left as it is, which makes the result text for reading rather than for a shell.
  EXPECT_EQ(displayArgs({"--skip-download", "-o", "/dl/UC1/abc/abc", "--playlist-end", "50", "a_b-c", "",
                         "it's", "x y"}),
            "--skip-download -o '/dl/UC1/abc/abc' --playlist-end 50 a_b-c '' 'it's' 'x y'");
  EXPECT_EQ(displayArgs({}), "");
}

TEST(RunLogTest, labelsTheFirstPieceFoundInOrder) {
  EXPECT_EQ(classifyYTDLPErrorForLog(ErrYtDlpOutdated), "update recommended");
  EXPECT_EQ(classifyYTDLPErrorForLog(ErrNoSuitableFormat), "no suitable format available");
  EXPECT_EQ(classifyYTDLPErrorForLog(ErrNoChannelPlaylist), "channel playlist missing");
  EXPECT_EQ(classifyYTDLPErrorForLog(ErrAgeRestricted), "age restricted");
  EXPECT_EQ(classifyYTDLPErrorForLog(ErrCookiesRecommended), "cookies recommended");
  EXPECT_EQ(classifyYTDLPErrorForLog(ErrForbidden), "forbidden");
  EXPECT_EQ(classifyYTDLPErrorForLog(ErrMembersOnly), "members-only");
  EXPECT_EQ(classifyYTDLPErrorForLog(ErrVideoUnavailable), "video unavailable");
  EXPECT_EQ(classifyYTDLPErrorForLog(ErrPrivateVideo), "private video");
  // Holds a piece for two labels. The 403 piece comes earlier in the search order, so it wins
  // although it stands later in the text.
  EXPECT_EQ(classifyYTDLPErrorForLog(base::Error("  Private Video: HTTP Error 403  ")), "forbidden");
  EXPECT_EQ(classifyYTDLPErrorForLog(base::Error("exit status 1")), std::nullopt);
}

TEST(RunLogTest, failureLogCarriesLabelDurationAndStandardError) {
  auto handler = std::make_shared<base::log::CapturingHandler>();
  base::log::Logger logger(handler);
  // The heading is trimmed before the label is appended. 1234 ms is written as seconds with two
  // decimals, 1.23.
  logYTDLPCommandFailure(logger, " yt-dlp (simple) errored ", ErrPrivateVideo,
                         std::chrono::milliseconds(1234), "ERROR: Private video\n");
  // Covers the fallbacks: an empty heading gets the default message, 5 ms rounds up from 0.005 to
  // 0.01, and blank standard error leaves full_err out.
  logYTDLPCommandFailure(logger, "", base::Error("exit status 1"), std::chrono::milliseconds(5), "  \n");
  auto records = handler->records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, base::log::Level::warn);
  EXPECT_EQ(records[0].message, "yt-dlp (simple) errored: private video");
  EXPECT_EQ(records[0].text("duration_sec"), "1.23");
  EXPECT_EQ(records[0].text("err"), "private video");
  EXPECT_EQ(records[0].text("full_err"), "ERROR: Private video\n");
  EXPECT_EQ(records[1].message, "yt-dlp command failed");
  EXPECT_EQ(records[1].text("duration_sec"), "0.01");
  EXPECT_FALSE(records[1].has("full_err"));
}

}  // namespace
}  // namespace downloader
