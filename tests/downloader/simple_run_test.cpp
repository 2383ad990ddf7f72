#include <gtest/gtest.h>

#include "downloader/ytdlp_error.h"
#include "downloader/ytdlp_run_fixture.h"

namespace downloader {
namespace {

using fakes::err;
using fakes::out;
using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;

class SimpleRunTest : public YtDlpRunTest {};

TEST_F(SimpleRunTest, returnsTheNonEmptyLinesOfStandardOutput) {
  // The raw step mixes a carriage return, a blank line and a last line without a line feed. The
  // carriage return and the blank lines must go, and the unterminated ghi must still arrive.
  fake.add({.steps = {out("abc"), out(""), fakes::outRaw("def\r\n\nghi")}});
  auto lines = downloader->callSimple(base::Context::background(), {"--flat-playlist", "a b"});
  ASSERT_TRUE(lines) << lines.error().text();
  EXPECT_EQ(*lines, (std::vector<std::string>{"abc", "def", "ghi"}));
  ASSERT_EQ(fake.invocations().size(), 1u);
  // The process receives "a b" as one unquoted argument. The quotes exist only in the logged form
  // checked below.
  EXPECT_EQ(fake.invocations()[0].args, (std::vector<std::string>{"--flat-playlist", "a b"}));
  auto started = capture->find("running yt-dlp (simple)");
  ASSERT_TRUE(started);
  EXPECT_EQ(started->text("args"), "--flat-playlist 'a b'");
  EXPECT_EQ(started->text("path"), fake.executable().string());
  EXPECT_TRUE(capture->find("yt-dlp (simple) finished"));
}

// The exit status is 0, so the ERROR line by itself has to turn the run into a failure, and the
// abc already read is not returned. The WARNING line is logged at info level, while raw standard
// error goes to debug.
TEST_F(SimpleRunTest, anErrorOnStandardErrorFailsARunThatExitedCleanly) {
  fake.add({.steps = {out("abc"), err("WARNING: [youtube] abc: some formats are missing"),
                      err("ERROR: [youtube] abc: Private video. Sign in if you've been granted access")},
            .exit = 0});
  auto lines = downloader->callSimple(base::Context::background(), {"abc"});
  ASSERT_FALSE(lines);
  EXPECT_TRUE(lines.error().sameAs(ErrPrivateVideo)) << lines.error().text();
  auto warning = capture->find("warning");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->level, base::log::Level::info);
  EXPECT_EQ(warning->text("message"), "WARNING: [youtube] abc: some formats are missing");
  ASSERT_TRUE(capture->find("yt-dlp stderr"));
  EXPECT_EQ(capture->find("yt-dlp stderr")->level, base::log::Level::debug);
}

TEST_F(SimpleRunTest, eachErrorLineIsCleanedOnItsOwn) {
  // Two error lines must not run together: the private-video message of the
  // first would be cut off by the prefix of the second.
  fake.add({.times = 1, .steps = {err("ERROR: [youtube] abc: Private video"), err("ERROR: something else")}});
  auto lines = downloader->callSimple(base::Context::background(), {});
  ASSERT_FALSE(lines);
  EXPECT_TRUE(base::is(lines.error(), ErrPrivateVideo)) << lines.error().text();

  // Neither text is known, so the error carries the cleaned lines themselves: each loses its own
  // prefix and they are joined by a line feed.
  fake.add({.steps = {err("ERROR: first"), err("ERROR: second")}});
  auto second = downloader->callSimple(base::Context::background(), {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "first\nsecond");
}

// Warnings before and after the output leave the result alone, but each of the two gets its own
// log record.
TEST_F(SimpleRunTest, warningsAloneNeverFailARun) {
  fake.add({.steps = {err("WARNING: one"), out("abc"), err("WARNING: two")}});
  auto lines = downloader->callSimple(base::Context::background(), {});
  ASSERT_TRUE(lines) << lines.error().text();
  EXPECT_EQ(*lines, std::vector<std::string>{"abc"});
  EXPECT_EQ(capture->findAll("warning").size(), 2u);
}

// With nothing on standard error there is no text to classify. The caller gets the plain process
// error, which carries no yt-dlp payload, so asYTDLPError gives null, and the log heading has no
// label.
TEST_F(SimpleRunTest, aFailedExitWithoutStandardErrorIsTheProcessError) {
  fake.add({.steps = {out("abc")}, .exit = 3});
  auto lines = downloader->callSimple(base::Context::background(), {});
  ASSERT_FALSE(lines);
  EXPECT_EQ(lines.error().text(), "exit status 3");
  EXPECT_EQ(asYTDLPError(lines.error()), nullptr);
  auto failure = capture->find("yt-dlp (simple) errored");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->level, base::log::Level::warn);
  EXPECT_EQ(failure->text("err"), "exit status 3");
  EXPECT_FALSE(failure->has("full_err"));
  EXPECT_TRUE(failure->has("duration_sec"));
}

TEST_F(SimpleRunTest, aFailedExitWithStandardErrorIsClassifiedAndLabelled) {
  fake.add({.steps = {err("WARNING: first"),
                      err("ERROR: [youtube:tab] UC1: This channel does not have a shorts tab")},
            .exit = 1});
  auto lines = downloader->callSimple(base::Context::background(), {});
  ASSERT_FALSE(lines);
  EXPECT_TRUE(base::is(lines.error(), ErrNoChannelPlaylist));
  auto failure = capture->find("yt-dlp (simple) errored: channel playlist missing");
  ASSERT_TRUE(failure);
  // The log keeps standard error whole, with the warning, the prefixes and the final line feed,
  // although the returned error is the short fixed value.
  EXPECT_EQ(failure->text("full_err"),
            "WARNING: first\nERROR: [youtube:tab] UC1: This channel does not have a shorts tab\n");
}

// Creating the downloader succeeds with a path that does not exist. The problem shows up when the
// run tries to start the process.
TEST_F(SimpleRunTest, aStartFailureIsReturned) {
  auto missing = *New(assets::NewBinary((dir.path() / "no-such-yt-dlp").string()), dir.path().string(),
                      {WithLogger(base::log::Logger(capture))});
  auto lines = missing->callSimple(base::Context::background(), {"--version"});
  ASSERT_FALSE(lines);
  EXPECT_NE(lines.error().text().find("no such file or directory"), std::string::npos)
      << lines.error().text();
}

TEST_F(SimpleRunTest, anOverlongOutputLineFailsTheRun) {
  // The limit is 64 * 1024 = 65536 bytes for one line. 65537 bytes fail the whole run, even though
  // abc was read before, while exactly 65536 bytes are returned uncut below.
  fake.add({.times = 1, .steps = {out("abc"), out(std::string(64 * 1024 + 1, 'x'))}});
  auto lines = downloader->callSimple(base::Context::background(), {});
  ASSERT_FALSE(lines);
  EXPECT_TRUE(base::is(lines.error(), proc::ErrLineTooLong));

  fake.add({.steps = {out(std::string(64 * 1024, 'y'))}});
  auto longest = downloader->callSimple(base::Context::background(), {});
  ASSERT_TRUE(longest) << longest.error().text();
  EXPECT_EQ(longest->at(0).size(), 64u * 1024);
}

// The fake ignores SIGTERM and has a child, so the run can end in time only if the whole group is
// killed by force. It has also printed a known error, which must not hide the cancellation.
TEST_F(SimpleRunTest, theStopSignalKillsTheWholeGroupAndIsTheError) {
  auto childPid = dir.path() / "child.pid";
  fake.add({.steps = {fakes::ignoreSigterm(), fakes::spawnChild(childPid),
                      err("ERROR: [youtube] abc: Private video"), fakes::waitForever()}});
  auto scope = base::withCancel(base::Context::background());
  std::optional<base::Result<std::vector<std::string>>> result;
  // The call blocks until the run ends, so it needs its own thread. The result is read only after
  // join, which makes the access free of a race.
  std::jthread caller([&] { result = downloader->callSimple(scope.ctx, {}); });
  // A valid child pid shows that the script has reached the spawn step, so the cancellation hits a
  // running group.
  pid_t child = readPid(childPid);
  ASSERT_GT(child, 0);
  auto cancelled = std::chrono::steady_clock::now();
  scope.cancel();
  caller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 2s);
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(*result);
  EXPECT_TRUE(base::is(result->error(), base::ErrCanceled)) << result->error().text();
  EXPECT_FALSE(base::is(result->error(), ErrPrivateVideo));
  std::vector<pid_t> pids = fakePids();
  pids.push_back(child);
  EXPECT_TRUE(allGone(pids, 2000ms));
}

}  // namespace
}  // namespace downloader
