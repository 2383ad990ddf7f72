/*
 * Covers call, the streaming way to run yt-dlp, with the same scripted fake as a process. The call
 * hands back channels at once. Progress lines on standard output become steps on one queue, and
 * the end of the run is reported on an error queue; collect drains both and also measures the time
 * taken. Much of the file is about ending: after a bad line, a cancellation, a deadline or a
 * dropped handle, the error must name the right cause and no process may be left.
 */
#include <gtest/gtest.h>

#include "downloader/progress_template.h"
#include "downloader/ytdlp_error.h"
#include "downloader/ytdlp_run_fixture.h"

namespace downloader {
namespace {

using fakes::err;
using fakes::out;
using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;

class StreamingRunTest : public YtDlpRunTest {
 protected:
  // A safety net: a run that fails to end on its own ends here, and the
  // test then fails on the error and the time instead of hanging.
  base::CancelableContext guard = base::withTimeout(base::Context::background(), 20s);

  // Passed by the tests that expect progress steps. Those that look only at errors or at the end
  // of a run pass an empty list.
  std::vector<std::string> templateArgs() const {
    return {"--newline", "--progress-template", std::string(kProgressTemplate)};
  }
};

// A downloads folder may be named anything: the file name comes back as
// it was, whatever JSON would make of it written out as it is.
const std::string kOddFile = "/home/a \"q\"\tb\\c/UC1/abc/abc.f137+140.f137.mp4";

fakes::Json step(const std::string& status, int64_t downloaded, int64_t total, const std::string& filename) {
  return fakes::progress({{"status", status},
                          {"downloaded_bytes", downloaded},
                          {"total_bytes", total},
                          {"speed", 1024.5},
                          {"eta", 7},
                          {"filename", filename}});
}

TEST_F(StreamingRunTest, deliversProgressStepsThenClosesWithoutError) {
  // The first line is ordinary yt-dlp chatter and must be passed over without becoming a step or a
  // parse error. The warning at the end must not become an error either.
  fake.add({.steps = {out("[youtube] abc: Downloading webpage"), step("downloading", 25, 100, kOddFile),
                      step("finished", 100, 100, kOddFile), err("WARNING: only a warning")},
            .exit = 0});
  RunOutcome outcome = collect(downloader->call(guard.ctx, templateArgs()));
  EXPECT_FALSE(outcome.err) << outcome.err->text();
  ASSERT_EQ(outcome.steps.size(), 2u);
  EXPECT_EQ(outcome.steps[0].Status, "downloading");
  EXPECT_EQ(outcome.steps[0].DownloadedBytesStr, "25");
  EXPECT_EQ(outcome.steps[0].TotalBytesStr, "100");
  EXPECT_EQ(outcome.steps[0].Speed, "1024.500000");
  EXPECT_EQ(outcome.steps[0].ETA, "7");
  EXPECT_EQ(outcome.steps[0].Filename, kOddFile);
  // The counts travel as text and are turned into numbers here: 25 of 100 bytes give 0.25, a
  // fraction and not a percentage.
  EXPECT_DOUBLE_EQ(outcome.steps[0].Percentage(), 0.25);
  EXPECT_EQ(outcome.steps[1].Status, "finished");
  EXPECT_TRUE(capture->find("yt-dlp finished"));
  EXPECT_EQ(capture->find("running yt-dlp")->text("path"), fake.executable().string());
}

// With no total_bytes the field arrives as NA. Percentage cannot divide by that and gives 1, even
// though just 5 bytes are reported.
TEST_F(StreamingRunTest, aFieldYtDlpCannotFillArrivesAsItsText) {
  fake.add({.steps = {fakes::progress({{"status", "downloading"}, {"downloaded_bytes", 5}})}});
  RunOutcome outcome = collect(downloader->call(guard.ctx, templateArgs()));
  EXPECT_FALSE(outcome.err);
  ASSERT_EQ(outcome.steps.size(), 1u);
  EXPECT_EQ(outcome.steps[0].TotalBytesStr, "NA");
  EXPECT_DOUBLE_EQ(outcome.steps[0].Percentage(), 1);
}

TEST_F(StreamingRunTest, anErrorOnStandardErrorFailsARunThatExitedCleanly) {
  fake.add({.steps = {step("downloading", 1, 2, "a"), err("WARNING: first"),
                      err("ERROR: [youtube] abc: Private video. Sign in if you've been granted access")},
            .exit = 0});
  RunOutcome outcome = collect(downloader->call(guard.ctx, templateArgs()));
  ASSERT_TRUE(outcome.err);
  EXPECT_TRUE(outcome.err->sameAs(ErrPrivateVideo)) << outcome.err->text();
  // The step printed before the error is still delivered; a failed run does not discard its
  // progress.
  EXPECT_EQ(outcome.steps.size(), 1u);
}

// The warning between the two errors is left out of the error text.
TEST_F(StreamingRunTest, errorLinesAreJoinedWithLineFeeds) {
  fake.add({.steps = {err("ERROR: first"), err("WARNING: between"), err("ERROR: second")}});
  RunOutcome outcome = collect(downloader->call(guard.ctx, {}));
  ASSERT_TRUE(outcome.err);
  EXPECT_EQ(outcome.err->text(), "first\nsecond");
}

// This differs from callSimple, where a failed exit is an error even with empty standard error.
// Here a run that exits with 1 but prints no ERROR line counts as a success.
TEST_F(StreamingRunTest, theExitStatusAloneNeverFailsARun) {
  fake.add({.steps = {step("finished", 1, 1, "a")}, .exit = 1});
  RunOutcome outcome = collect(downloader->call(guard.ctx, templateArgs()));
  EXPECT_FALSE(outcome.err) << outcome.err->text();
  EXPECT_EQ(outcome.steps.size(), 1u);
}

TEST_F(StreamingRunTest, anInvalidProgressLineEndsARunThatKeepsPrintingAndLeavesNoProcess) {
  auto childPid = dir.path() / "child.pid";
  // After the broken line the fake goes on printing without end, ignores SIGTERM and has a child.
  // The run can finish only if the parse error itself stops the reading and kills the group.
  fake.add({.steps = {fakes::ignoreSigterm(), fakes::spawnChild(childPid), step("downloading", 1, 10, "a"),
                      out("{\"status\": broken\\path"),
                      fakes::repeat(-1, {step("downloading", 2, 10, "a"), fakes::sleepFor(0.005)})}});
  RunOutcome outcome = collect(downloader->call(guard.ctx, templateArgs()));
  EXPECT_LT(outcome.took, 2s);
  ASSERT_TRUE(outcome.err);
  // A line that opens with a brace is taken as progress, so it has to parse. The error quotes it
  // unchanged, backslash included, to show what was received.
  EXPECT_TRUE(outcome.err->text().starts_with("error parsing progress [{\"status\": broken\\path]: "))
      << outcome.err->text();
  // Rules out the 20 second guard as the reason the run ended.
  EXPECT_FALSE(base::is(*outcome.err, base::ErrDeadlineExceeded));
  ASSERT_GE(outcome.steps.size(), 1u);
  EXPECT_EQ(outcome.steps[0].DownloadedBytesStr, "1");
  std::vector<pid_t> pids = fakePids();
  pids.push_back(readPid(childPid));
  EXPECT_TRUE(allGone(pids, 2000ms));
}

TEST_F(StreamingRunTest, anOverlongOutputLineEndsTheRunWithAnError) {
  // One line of 65537 bytes, one over the limit. The fake then waits for ever, so the reader has
  // to end the run instead of waiting for the process to exit.
  fake.add({.steps = {out(std::string(64 * 1024 + 1, '{')), fakes::waitForever()}});
  RunOutcome outcome = collect(downloader->call(guard.ctx, {}));
  EXPECT_LT(outcome.took, 2s);
  ASSERT_TRUE(outcome.err);
  EXPECT_TRUE(base::is(*outcome.err, proc::ErrLineTooLong)) << outcome.err->text();
  EXPECT_TRUE(allGone(fakePids(), 2000ms));
}

TEST_F(StreamingRunTest, cancellingKillsAFakeThatIgnoresSigtermTogetherWithItsChild) {
  auto childPid = dir.path() / "child.pid";
  fake.add({.steps = {fakes::ignoreSigterm(), fakes::spawnChild(childPid), step("downloading", 1, 10, "a"),
                      err("ERROR: [youtube] abc: Private video"), fakes::waitForever()}});
  auto scope = base::withCancel(guard.ctx);
  DownloadChannels run = downloader->call(scope.ctx, templateArgs());
  // Receiving the first step before cancelling shows that the run is under way. It is received
  // under the guard, so a run that delivers nothing cannot block the test.
  ASSERT_TRUE(run.DownloadProgress().recv(guard.ctx));
  pid_t child = readPid(childPid);
  ASSERT_GT(child, 0);
  scope.cancel();
  RunOutcome outcome = collect(run);
  EXPECT_LT(outcome.took, 2s);
  ASSERT_TRUE(outcome.err);
  // The stop signal ended the run, whatever yt-dlp had printed before.
  EXPECT_TRUE(outcome.err->sameAs(base::ErrCanceled)) << outcome.err->text();
  std::vector<pid_t> pids = fakePids();
  pids.push_back(child);
  EXPECT_TRUE(allGone(pids, 2000ms));
}

// The 100 ms limit lies inside the 20 second guard and expires first. A deadline must stay
// distinct from a cancellation, so that callers can tell the two apart.
TEST_F(StreamingRunTest, aDeadlineIsReportedAsTheDeadline) {
  fake.add({.steps = {fakes::waitForever()}});
  auto scope = base::withTimeout(guard.ctx, 100ms);
  RunOutcome outcome = collect(downloader->call(scope.ctx, {}));
  ASSERT_TRUE(outcome.err);
  EXPECT_TRUE(base::is(*outcome.err, base::ErrDeadlineExceeded)) << outcome.err->text();
  EXPECT_TRUE(allGone(fakePids(), 2000ms));
}

// The call returns channels and not a result, so a failure to start can reach the caller only
// through the error queue. It carries its own prefix there.
TEST_F(StreamingRunTest, aStartFailureIsOnTheErrorQueue) {
  auto missing = *New(assets::NewBinary((dir.path() / "no-such-yt-dlp").string()), dir.path().string(),
                      {WithLogger(base::log::Logger(capture))});
  RunOutcome outcome = collect(missing->call(guard.ctx, {}));
  ASSERT_TRUE(outcome.err);
  EXPECT_TRUE(outcome.err->text().starts_with("failed to start command: ")) << outcome.err->text();
  EXPECT_TRUE(outcome.steps.empty());
}

TEST_F(StreamingRunTest, aStopSignalThatAlreadyEndedStartsNothing) {
  fake.add({.steps = {out("never")}});
  auto scope = base::withCancel(guard.ctx);
  scope.cancel();
  RunOutcome outcome = collect(downloader->call(scope.ctx, {}));
  ASSERT_TRUE(outcome.err);
  EXPECT_TRUE(base::is(*outcome.err, base::ErrCanceled));
  // An empty invocation list shows that the check comes before the launch: no process was started
  // and then killed.
  EXPECT_TRUE(fake.invocations().empty());
}

TEST_F(StreamingRunTest, walkingAwayFromARunStopsIt) {
  // Far more steps than the progress queue holds, and nobody reading them:
  // dropping the last handle must end the run rather than wait on it.
  fake.add({.steps = {fakes::repeat(-1, {step("downloading", 1, 10, "a")})}});
  {
    DownloadChannels run = downloader->call(guard.ctx, templateArgs());
    // Waiting for the queue to be exactly full puts the run in the state that matters, with more
    // steps to deliver and no room for them. Dropping the handle earlier could miss it.
    ASSERT_TRUE(
        testing_support::waitFor([&] { return run.DownloadProgress().size() == kProgressQueueCapacity; }));
  }
  // The guard is still open, so the dropped handle ended the run and not the timeout.
  EXPECT_FALSE(guard.ctx.done());
  EXPECT_TRUE(allGone(fakePids(), 2000ms));
}

}  // namespace
}  // namespace downloader
