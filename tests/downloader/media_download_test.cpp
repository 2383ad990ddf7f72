/*
 * Runs video downloads against a fake yt-dlp and checks the path from options to command line,
 * through progress and retries, to the stream files found on disk. A test scripts the fake, starts
 * a download whose results are collected in a future, and moves a fake clock through the waits
 * between attempts. It then compares the recorded arguments, notices and files. The error
 * constants steer the retry loop: format errors change the arguments, range errors lead to a clean
 * run, network errors are repeated as they were, and the members-only error ends the download at
 * once.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "downloader/progress_template.h"
#include "downloader/truncate_error.h"
#include "downloader/youtube_ids.h"
#include "downloader/ytdlp_error.h"
#include "downloader/ytdlp_run_fixture.h"

namespace downloader {
namespace {

namespace fs = std::filesystem;

using fakes::err;
using std::chrono_literals::operator""s;
using std::chrono_literals::operator""ms;

using Args = std::vector<std::string>;

// Relative to the downloads folder, the form in which Download takes it and results give it back.
constexpr const char* kMetadataFile = "UC1/abc/abc.info.json";
constexpr const char* kNoFormat =
    "ERROR: [youtube] abc: Requested format is not available. Use --list-formats for a list of available "
    "formats";
constexpr const char* kNetwork = "ERROR: [download] Got error: HTTP Error 503: Service Unavailable";
constexpr const char* kRange =
    "ERROR: unable to download video data: HTTP Error 416: Requested Range Not Satisfiable";
constexpr const char* kMembersOnly =
    "ERROR: [youtube] abc: Join this channel to get access to members-only content like this video";
constexpr const char* kFallbackExtractorArgs = "youtube:player-client=default,-tv,web_safari,web_embedded";
// Derived from the 1080p preset: its video half with best in place of bestvideo, and no separate
// audio, so one file carries both.
constexpr const char* kSingleFile1080p = "best[ext=mp4][vcodec!*=av01][vcodec!*=vp09][height<=1080]";

fakes::Json downloading(int64_t done, const std::string& file = "abc.f137.mp4") {
  return fakes::progress(
      {{"status", "downloading"}, {"downloaded_bytes", done}, {"total_bytes", 100}, {"filename", file}});
}

// `args` with `items` inserted after the first `after`.
Args inserted(Args args, const std::string& after, const Args& items) {
  auto at = std::find(args.begin(), args.end(), after);
  EXPECT_NE(at, args.end()) << after;
  args.insert(at + 1, items.begin(), items.end());
  return args;
}

Args withOptionValue(Args args, const std::string& option, const std::string& value) {
  auto at = std::find(args.begin(), args.end(), option);
  EXPECT_NE(at, args.end()) << option;
  *(at + 1) = value;
  return args;
}

Args withoutPair(Args args, const std::string& option) {
  auto at = std::find(args.begin(), args.end(), option);
  EXPECT_NE(at, args.end()) << option;
  args.erase(at, at + 2);
  return args;
}

// The maximum is 3 in every expected notice, even the one that announces a fourth run after a
// range failure.
DownloadProgress notice(int attempt, int wait, std::string reason) {
  DownloadProgress p;
  p.Status = "retrying";
  p.RetryAttempt = attempt;
  p.RetryMaxAttempts = 3;
  p.RetryWaitSeconds = wait;
  p.RetryReason = std::move(reason);
  return p;
}

// The constructor writes the metadata file because a download checks for it before yt-dlp starts.
// The guard is not tied to the fake clock, which moves through 5 + 30 + 60 = 95 s of waits in the
// longest tests.
class MediaDownloadTest : public YtDlpRunTest {
 protected:
  MediaDownloadTest() { dir.write("downloads/UC1/abc/abc.info.json", R"({"id": "abc"})"); }

  fs::path workDir() const { return dir.path() / "downloads"; }
  fs::path videoFolder() const { return workDir() / "UC1" / "abc"; }

  // The options the engine's download stage passes.
  static std::vector<DownloadOption> stageOptions(bool formatRetry = true) {
    // A rate limit of 0 is a choice, not an absence: it turns off a limit set on the whole
    // downloader.
    return {WithPathPrefix("UC1"), WithFormatRetry(formatRetry), WithRateLimitMBps(0)};
  }

  // Returns a future, so the test thread is free to move the clock while the attempts run.
  std::future<DownloadOutcome> start(std::vector<DownloadOption> options = stageOptions()) {
    return consume(downloader->Download(guard.ctx, "abc", kMetadataFile, std::move(options)));
  }

  Args invocationArgs(size_t i) const { return fake.invocations().at(i).args; }

  base::CancelableContext guard = base::withTimeout(base::Context::background(), 30s);
};

TEST_F(MediaDownloadTest, commandLineOfADownload) {
  // Arguments are built directly and no process is started, so the runtime path need not exist.
  auto withDeno =
      *New(assets::NewBinary(fake.executable()), workDir().string(),
           {WithLogger(base::log::Logger(capture)), WithDenoRuntime(assets::NewBinary("/opt/deno"))});
  ASSERT_TRUE(withDeno->SetCookiesBrowser("firefox"));
  // The format id in the output template gives each stream its own file name, and the later
  // expectations are this list with options inserted.
  Args want{"--ignore-config",
            "--load-info-json",
            (videoFolder() / "abc.info.json").string(),
            "-o",
            (videoFolder() / "abc").string() + ".f%(format_id)s.%(ext)s",
            "--fragment-retries",
            "1",
            "--abort-on-unavailable-fragments",
            "-f",
            std::string(FormatFilter1080p),
            "--newline",
            "--progress-template",
            std::string(kProgressTemplate),
            "--no-colors",
            "--max-filesize",
            "16G",
            "--cookies-from-browser",
            "firefox",
            "--js-runtimes",
            "deno:/opt/deno",
            "--match-filter",
            "!is_live & availability != premium_only & availability != subscriber_only"};
  EXPECT_EQ(withDeno->buildDownloadArgs("abc", kMetadataFile, applyDownloadOptions({WithPathPrefix("UC1")})),
            want);

  Args limited = withDeno->buildDownloadArgs(
      "abc", kMetadataFile, applyDownloadOptions({WithPathPrefix("UC1"), WithRateLimitMBps(2.5)}));
  EXPECT_EQ(limited, inserted(want, "--no-colors", {"--limit-rate", "2.5M"}));
  Args clean = withDeno->buildDownloadArgs(
      "abc", kMetadataFile,
      applyDownloadOptions({WithPathPrefix("UC1"), WithRateLimitMBps(2.5), withNoContinue()}));
  EXPECT_EQ(clean, inserted(want, "--no-colors", {"--no-continue", "--limit-rate", "2.5M"}));

  // The downloader-wide limit applies unless the call names one, even 0.
  withDeno->SetRateLimit(0.5);
  // Half a megabyte is written as 0.5 * 1024 = 512K, while 2.5 stays in megabytes.
  EXPECT_EQ(withDeno->buildDownloadArgs("abc", kMetadataFile, applyDownloadOptions({WithPathPrefix("UC1")})),
            inserted(want, "--no-colors", {"--limit-rate", "512K"}));
  EXPECT_EQ(withDeno->buildDownloadArgs("abc", kMetadataFile,
                                        applyDownloadOptions({WithPathPrefix("UC1"), WithRateLimitMBps(0)})),
            want);
}

TEST_F(MediaDownloadTest, aSuccessfulDownloadForwardsProgressAndNamesItsStreamFiles) {
  // Both parts must be on disk when the process ends, since the result is read from the video
  // folder and not from the progress lines.
  fake.add({.steps = {downloading(50), fakes::writeOutput("137", "mp4", 1000),
                      fakes::writeOutput("140", "m4a", 10), downloading(100, "abc.f140.m4a")}});
  DownloadOutcome outcome = start().get();
  ASSERT_FALSE(outcome.err) << outcome.err->text();
  EXPECT_EQ(outcome.statuses(), (std::vector<std::string>{"downloading", "downloading"}));
  EXPECT_EQ(outcome.result,
            (DownloadResult{"abc", kMetadataFile, {"UC1/abc/abc.f137.mp4", "UC1/abc/abc.f140.m4a"}}));
  EXPECT_EQ(outcome.result.Files(),
            (std::vector<std::string>{"UC1/abc/abc.f137.mp4", "UC1/abc/abc.f140.m4a", kMetadataFile}));
  auto started = capture->find("starting download");
  ASSERT_TRUE(started);
  EXPECT_EQ(started->text("video_id"), "abc");
  EXPECT_EQ(started->text("metadata"), kMetadataFile);
}

TEST_F(MediaDownloadTest, formatFailuresClimbTheLadderOneRungPerAttempt) {
  ASSERT_TRUE(downloader->SetCookiesBrowser("firefox"));
  fake.add({.steps = {err(kNoFormat)}, .exit = 1});
  auto outcome = start();
  passWaits({5s, 30s});
  DownloadOutcome done = outcome.get();
  ASSERT_TRUE(done.err);
  EXPECT_TRUE(done.err->sameAs(ErrNoSuitableFormat)) << done.err->text();

  ASSERT_EQ(fake.invocations().size(), 3u);
  Args first = invocationArgs(0);
  // The second attempt keeps selector and cookies and adds the extractor arguments; the third
  // keeps those, swaps in the single-file selector and drops the cookies.
  Args second =
      inserted(first, "--abort-on-unavailable-fragments", {"--extractor-args", kFallbackExtractorArgs});
  EXPECT_EQ(invocationArgs(1), second);
  EXPECT_EQ(invocationArgs(2),
            withoutPair(withOptionValue(second, "-f", kSingleFile1080p), "--cookies-from-browser"));

  const std::string reason = "Format not available, trying alternative";
  // Three attempts give two notices, as a notice announces a wait and the last failure is returned
  // instead.
  EXPECT_EQ(done.notices(), (std::vector<DownloadProgress>{notice(1, 5, reason), notice(2, 30, reason)}));
  // The logged attempt counts from 0, so 2 is the third run, whereas notices count from 1.
  EXPECT_EQ(capture->find("fatal format error")->text("attempt"), "2");
  EXPECT_EQ(capture->find("retrying with cookies disabled and single-file mp4 fallback after format error")
                ->text("format_filter"),
            kSingleFile1080p);
}

TEST_F(MediaDownloadTest, theSingleFileFallbackFollowsTheSelectorInForce) {
  downloader->SetFormatFilter(FormatFilter480p);
  fake.add({.times = 2, .steps = {err(kNoFormat)}, .exit = 1});
  fake.add({.steps = {fakes::writeOutput("18", "mp4", 100)}});
  auto outcome = start();
  passWaits({5s, 30s});
  DownloadOutcome done = outcome.get();
  ASSERT_FALSE(done.err) << done.err->text();
  Args third = invocationArgs(2);
  // The 480 cap has to survive the switch; a fixed 1080p fallback could fetch a larger picture
  // than was asked for.
  EXPECT_EQ(*(std::find(third.begin(), third.end(), "-f") + 1),
            "best[ext=mp4][vcodec!*=av01][vcodec!*=vp09][height<=480]");
  // One stream file is enough once the ladder was climbed.
  EXPECT_EQ(done.result.StreamFiles, (std::vector<std::string>{"UC1/abc/abc.f18.mp4"}));
}

TEST_F(MediaDownloadTest, withoutFormatRetryAFormatFailureIsFinalAtOnce) {
  fake.add({.steps = {err(kNoFormat)}, .exit = 1});
  DownloadOutcome done = start(stageOptions(false)).get();
  ASSERT_TRUE(done.err);
  EXPECT_TRUE(base::is(*done.err, ErrNoSuitableFormat));
  EXPECT_TRUE(done.notices().empty());
  EXPECT_EQ(fake.invocations().size(), 1u);
  // No timer left on the clock shows that no wait was begun, which an invocation count alone could
  // not tell.
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(MediaDownloadTest, aFormatFailureAfterAnotherFailureSkipsTheFirstRung) {
  ASSERT_TRUE(downloader->SetCookiesBrowser("firefox"));
  // A network failure uses up the first attempt without touching the arguments. The format failure
  // on the second then leads straight to the single-file selector, and the extractor arguments are
  // never added.
  fake.add({.times = 1, .steps = {err(kNetwork)}, .exit = 1});
  fake.add({.times = 1, .steps = {err(kNoFormat)}, .exit = 1});
  fake.add({.steps = {fakes::writeOutput("18", "mp4", 100)}});
  auto outcome = start();
  passWaits({5s, 30s});
  DownloadOutcome done = outcome.get();
  ASSERT_TRUE(done.err);
  // The same lone file is accepted in the 480p test: there both rungs were climbed, here the first
  // was skipped, so two stream files are still demanded.
  EXPECT_EQ(done.err->text(), "not enough stream files (2 > 1): UC1/abc/abc.f18.mp4");
  EXPECT_EQ(invocationArgs(1), invocationArgs(0));
  EXPECT_EQ(invocationArgs(2), withoutPair(withOptionValue(invocationArgs(0), "-f", kSingleFile1080p),
                                           "--cookies-from-browser"));
}

TEST_F(MediaDownloadTest, networkFailuresAreRetriedWithNoticesAfterTheStepsOfTheirAttempt) {
  fake.add({.times = 2, .steps = {downloading(10), err(kNetwork)}, .exit = 1});
  fake.add({.steps = {downloading(100), fakes::writeOutput("137", "mp4", 10),
                      fakes::writeOutput("140", "m4a", 10)}});
  auto outcome = start();
  passWaits({5s, 30s});
  DownloadOutcome done = outcome.get();
  ASSERT_FALSE(done.err) << done.err->text();
  const std::string reason = "[download] Got error: HTTP Error 503: Service Unavailable";
  EXPECT_EQ(done.notices(), (std::vector<DownloadProgress>{notice(1, 5, reason), notice(2, 30, reason)}));
  // Every step of an attempt comes before the notice that follows it.
  EXPECT_EQ(done.statuses(),
            (std::vector<std::string>{"downloading", "retrying", "downloading", "retrying", "downloading"}));
  EXPECT_EQ(fake.invocations().size(), 3u);
}

TEST_F(MediaDownloadTest, aRangeFailureOnTheLastAttemptGetsOneCleanRetry) {
  // Matches runs without --no-continue, that is the first three; the clean fourth run falls to the
  // next rule.
  fake.add({.match = {{"lacks", {"--no-continue"}}},
            .steps = {fakes::writeOutput("137", "mp4.part", 500), err(kRange)},
            .exit = 1});
  fake.add({.steps = {fakes::writeOutput("137", "mp4", 1000), fakes::writeOutput("140", "m4a", 10)}});
  auto outcome = start();
  passWaits({5s, 30s, 60s});
  DownloadOutcome done = outcome.get();
  ASSERT_FALSE(done.err) << done.err->text();

  ASSERT_EQ(fake.invocations().size(), 4u);
  EXPECT_EQ(invocationArgs(3), inserted(invocationArgs(2), "--no-colors", {"--no-continue"}));
  std::string shortened = "unable to download video data: HTTP Error 416: Requested Range Not Satisfiable";
  EXPECT_EQ(done.notices(), (std::vector<DownloadProgress>{
                                notice(1, 5, shortened), notice(2, 30, shortened),
                                notice(3, 60, "HTTP 416 range mismatch, retrying clean download")}));
  // The stale part file must be gone, but the metadata must stay, as the clean run loads it with
  // --load-info-json.
  EXPECT_FALSE(fs::exists(videoFolder() / "abc.f137.mp4.part"));
  EXPECT_TRUE(fs::exists(videoFolder() / "abc.info.json"));
  EXPECT_EQ(done.result.StreamFiles,
            (std::vector<std::string>{"UC1/abc/abc.f137.mp4", "UC1/abc/abc.f140.m4a"}));
  auto detected = capture->find("detected HTTP 416, retrying with clean download state");
  ASSERT_TRUE(detected);
  // Three runs wrote the same part file name, so one file is removed, not three.
  EXPECT_EQ(detected->text("removed_artifacts"), "1");
  EXPECT_EQ(detected->text("max_attempts"), "4");
}

TEST_F(MediaDownloadTest, aSecondRangeFailureIsFinal) {
  fake.add({.steps = {err(kRange)}, .exit = 1});
  auto outcome = start();
  passWaits({5s, 30s, 60s});
  DownloadOutcome done = outcome.get();
  ASSERT_TRUE(done.err);
  EXPECT_TRUE(IsHTTPRangeNotSatisfiable(*done.err));
  // The clean run is granted once: three regular attempts and one extra make four runs, and the
  // counter from 0 logs the last as 3.
  EXPECT_EQ(fake.invocations().size(), 4u);
  EXPECT_EQ(capture->find("exhausted video download attempts")->text("attempt"), "3");
}

TEST_F(MediaDownloadTest, aFatalFailureIsReturnedAtOnce) {
  fake.add({.steps = {err(kMembersOnly)}, .exit = 1});
  // The clock is not moved, so a retry wait would keep get() from returning until the guard
  // expired.
  DownloadOutcome done = start().get();
  ASSERT_TRUE(done.err);
  EXPECT_TRUE(done.err->sameAs(ErrMembersOnly));
  EXPECT_EQ(fake.invocations().size(), 1u);
  EXPECT_TRUE(capture->find("fatal video download error"));
}

TEST_F(MediaDownloadTest, tooFewStreamFilesEndTheDownloadWithoutARetry) {
  fake.add({.times = 1, .steps = {fakes::writeOutput("18", "mp4", 100)}});
  DownloadOutcome done = start().get();
  ASSERT_TRUE(done.err);
  EXPECT_EQ(done.err->text(), "not enough stream files (2 > 1): UC1/abc/abc.f18.mp4");
  EXPECT_EQ(fake.invocations().size(), 1u);

  // The leftover file would be counted again in the second run, which has to find no stream at
  // all.
  fs::remove(videoFolder() / "abc.f18.mp4");
  fake.add({.steps = {}});
  DownloadOutcome none = start().get();
  ASSERT_TRUE(none.err);
  EXPECT_EQ(none.err->text(), "no stream files found");
}

// Without a merging tool yt-dlp names the parts of a merged selection after
// the merged id: only the bare merged form is a whole video on its own.
TEST_F(MediaDownloadTest, whichFilesMakeAWholeVideo) {
  struct Case {
    std::vector<std::string> files;
    std::string error;  // empty: accepted
  };
  // A second .f part after the merged id, as in f137+140.f140, marks a single stream, so one such
  // file is too few and the pair is enough. A name that ends in .part is unfinished and not
  // counted at all.
  const std::vector<Case> cases{
      {{"abc.f137+140.mp4"}, ""},
      {{"abc.f137+140-drc.mp4"}, ""},
      {{"abc.f137+140.f140.m4a"}, "not enough stream files (2 > 1): UC1/abc/abc.f137+140.f140.m4a"},
      {{"abc.f137+140.f137.mp4"}, "not enough stream files (2 > 1): UC1/abc/abc.f137+140.f137.mp4"},
      {{"abc.f137+140.f137.mp4", "abc.f137+140.f140.m4a"}, ""},
      {{"abc.f18.mp4"}, "not enough stream files (2 > 1): UC1/abc/abc.f18.mp4"},
      {{"abc.f137+140.mp4.part"}, "no stream files found"},
  };
  for (const Case& c : cases) {
    // Each case starts from a folder with nothing but the metadata, or files of the previous case
    // would be counted.
    for (const auto& entry : fs::directory_iterator(videoFolder())) {
      if (entry.path().filename() != "abc.info.json") fs::remove(entry.path());
    }
    // The comparison is ordered, so a case lists its files in ascending name order, whatever order
    // the folder yields them in.
    std::vector<std::string> want;
    for (const std::string& name : c.files) {
      dir.write("downloads/UC1/abc/" + name, "x");
      want.push_back("UC1/abc/" + name);
    }
    auto result =
        downloader->buildDownloadResult("abc", kMetadataFile, applyDownloadOptions({WithPathPrefix("UC1")}));
    if (c.error.empty()) {
      ASSERT_TRUE(result) << c.files.front() << ": " << result.error().text();
      EXPECT_EQ(result->StreamFiles, want);
    } else {
      ASSERT_FALSE(result) << c.files.front();
      EXPECT_EQ(result.error().text(), c.error);
    }
  }
}

TEST_F(MediaDownloadTest, thePartsYtDlpKeepsApartOrMergesAreTheResult) {
  fake.add({.times = 1, .steps = {fakes::download({{"137", "mp4", 1000}, {"140", "m4a", 10}})}});
  DownloadOutcome apart = start().get();
  ASSERT_FALSE(apart.err) << apart.err->text();
  EXPECT_EQ(apart.result.StreamFiles,
            (std::vector<std::string>{"UC1/abc/abc.f137+140.f137.mp4", "UC1/abc/abc.f137+140.f140.m4a"}));
  // Each part yields two progress steps, so the steps at 1 and 3 are the closing ones of video and
  // audio.
  ASSERT_EQ(apart.steps.size(), 4u);
  EXPECT_EQ(apart.steps[1].Status, "finished");
  EXPECT_EQ(apart.steps[1].Filename, (videoFolder() / "abc.f137+140.f137.mp4").string());
  EXPECT_EQ(apart.steps[1].TotalBytes(), 1000);
  EXPECT_EQ(apart.steps[3].Filename, (videoFolder() / "abc.f137+140.f140.m4a").string());

  // Without this the separate parts of the first run would still be there beside the merged file.
  for (const auto& file : apart.result.StreamFiles) fs::remove(workDir() / file);
  fake.add({.steps = {fakes::download({{"137", "mp4", 1000}, {"140", "m4a", 10}}, true)}});
  DownloadOutcome merged = start().get();
  ASSERT_FALSE(merged.err) << merged.err->text();
  EXPECT_EQ(merged.result.StreamFiles, (std::vector<std::string>{"UC1/abc/abc.f137+140.mp4"}));
}

// yt-dlp skips a part over "--max-filesize" with a line on standard output
// and exits 0: the audio part left alone must never pass for the video.
TEST_F(MediaDownloadTest, aVideoPartOverTheSizeCapFailsTheDownloadWithoutARetry) {
  // One byte over 16G: 16 * 2^30 + 1 = 17179869185. The size_t operand matters, as shifting a
  // plain int 16 by 30 would overflow.
  constexpr size_t kOverCap = (size_t{16} << 30) + 1;
  for (bool ffmpeg : {false, true}) {
    for (const auto& entry : fs::directory_iterator(videoFolder())) {
      if (entry.path().filename() != "abc.info.json") fs::remove(entry.path());
    }
    // A new fake for each pass starts with an empty record, so the count of 1 below belongs to
    // this pass.
    fakes::FakeYtDlp capped(dir.path() / (ffmpeg ? "capped-merging" : "capped"));
    capped.add({.steps = {fakes::download({{"137", "mp4", kOverCap}, {"140", "m4a", 10}}, ffmpeg)}});
    auto local = *New(assets::NewBinary(capped.executable()), workDir().string(),
                      {WithLogger(base::log::Logger(capture)), WithClock(clock)});
    DownloadOutcome done = consume(local->Download(guard.ctx, "abc", kMetadataFile, stageOptions())).get();
    ASSERT_TRUE(done.err) << ffmpeg;
    // The text is the same with and without merging, as a merge needs both parts and the audio
    // file keeps its part name.
    EXPECT_EQ(done.err->text(), "not enough stream files (2 > 1): UC1/abc/abc.f137+140.f140.m4a");
    EXPECT_EQ(capped.invocations().size(), 1u);
    EXPECT_TRUE(done.notices().empty());
  }
}

TEST_F(MediaDownloadTest, aFilterRejectionOnStandardOutputIsFatal) {
  // The rule sets no failing exit code, so the rejection has to be recognised from the printed
  // line. Without that it would pass for a download that left no files.
  fake.add({.steps = {fakes::filterRejection("A live stream")}});
  DownloadOutcome done = start().get();
  expectFilterRejection(done.err, kDownloadMatchFilter);
  EXPECT_EQ(fake.invocations().size(), 1u);
  EXPECT_TRUE(capture->find("fatal video download error"));
}

TEST_F(MediaDownloadTest, aMissingMetadataFileFailsBeforeYtDlpRuns) {
  DownloadOutcome done =
      consume(downloader->Download(guard.ctx, "abc", "UC1/abc/gone.info.json", stageOptions())).get();
  ASSERT_TRUE(done.err);
  EXPECT_EQ(done.err->text(), "can't stat metadata file UC1/abc/gone.info.json: stat " +
                                  (videoFolder() / "gone.info.json").string() +
                                  ": no such file or directory");
  EXPECT_TRUE(fake.invocations().empty());
}

TEST_F(MediaDownloadTest, idsThatAreNoYouTubeIdsAreRefused) {
  // Both values become parts of file paths, so a climbing .. is refused before anything runs; the
  // path prefix is held to the rules for channel ids.
  DownloadOutcome badVideo =
      consume(downloader->Download(guard.ctx, "../abc", kMetadataFile, stageOptions())).get();
  ASSERT_TRUE(badVideo.err);
  EXPECT_TRUE(base::is(*badVideo.err, ErrInvalidVideoID));
  DownloadOutcome badPrefix =
      consume(downloader->Download(guard.ctx, "abc", kMetadataFile, {WithPathPrefix("UC1/..")})).get();
  ASSERT_TRUE(badPrefix.err);
  EXPECT_TRUE(base::is(*badPrefix.err, ErrInvalidChannelID));
  EXPECT_TRUE(fake.invocations().empty());
}

TEST_F(MediaDownloadTest, theStopSignalEndsAWaitAndNoFurtherAttemptRuns) {
  fake.add({.steps = {err(kNetwork)}, .exit = 1});
  auto scope = base::withCancel(guard.ctx);
  auto outcome = consume(downloader->Download(scope.ctx, "abc", kMetadataFile, stageOptions()));
  // Waiting for the timer ensures the loop is between attempts. As the clock is not moved here,
  // the wait has to be ended by the cancellation.
  ASSERT_TRUE(clock.waitForTimers(1));
  scope.cancel();
  DownloadOutcome done = outcome.get();
  ASSERT_TRUE(done.err);
  EXPECT_TRUE(done.err->sameAs(base::ErrCanceled)) << done.err->text();
  EXPECT_EQ(fake.invocations().size(), 1u);
}

TEST_F(MediaDownloadTest, theStopSignalEndsARunningAttempt) {
  fake.add({.steps = {downloading(1), fakes::waitForever()}});
  auto scope = base::withCancel(guard.ctx);
  DownloadChannels run = downloader->Download(scope.ctx, "abc", kMetadataFile, stageOptions());
  // The first progress step proves the process is running, so the cancellation meets a live
  // attempt and not one about to start.
  ASSERT_TRUE(run.DownloadProgress().recv(guard.ctx));
  scope.cancel();
  RunOutcome outcome = collect(run);
  ASSERT_TRUE(outcome.err);
  EXPECT_TRUE(base::is(*outcome.err, base::ErrCanceled)) << outcome.err->text();
  EXPECT_EQ(fake.invocations().size(), 1u);
  EXPECT_TRUE(allGone(fakePids(), 2000ms));
}

TEST_F(MediaDownloadTest, walkingAwayFromADownloadStopsItsLoopAndProcess) {
  fake.add({.times = 1, .steps = {downloading(1), fakes::waitForever()}});
  {
    // Leaving the block destroys the channels while guard.ctx is still live, so letting go of them
    // must itself stop the loop and the process.
    DownloadChannels run = downloader->Download(guard.ctx, "abc", kMetadataFile, stageOptions());
    ASSERT_TRUE(run.DownloadProgress().recv(guard.ctx));
  }
  EXPECT_TRUE(allGone(fakePids(), 2000ms));
  // The downloader may go while a download still runs: the loop keeps it.
  fake.add({.steps = {}});
  DownloadChannels orphan = downloader->Download(guard.ctx, "abc", kMetadataFile, stageOptions());
  downloader.reset();
  RunOutcome outcome = collect(orphan);
  ASSERT_TRUE(outcome.err);
  // This error shows that the loop went on to count the files after its downloader was gone, and
  // did not end in a cancellation.
  EXPECT_EQ(outcome.err->text(), "no stream files found");
}

TEST_F(MediaDownloadTest, aStreamFileThatLeadsOutOfTheVideoFolderIsRefusedAndLeftAlone) {
  dir.write("outside/secret.mp4", "not ours");
  // The link has the name of a valid video part, so a check of names would accept it; the place it
  // resolves to is what rules it out, leaving the audio alone.
  fs::create_symlink(dir.path() / "outside" / "secret.mp4", videoFolder() / "abc.f137.mp4");
  fake.add({.steps = {fakes::writeOutput("140", "m4a", 10)}});
  DownloadOutcome done = start().get();
  ASSERT_TRUE(done.err);
  EXPECT_EQ(done.err->text(), "not enough stream files (2 > 1): UC1/abc/abc.f140.m4a");
  EXPECT_TRUE(capture->find("refusing stream file outside the video folder"));
  EXPECT_EQ(testing_support::TempDir::read(dir.path() / "outside" / "secret.mp4"), "not ours");
}

TEST_F(MediaDownloadTest, aPercentInTheDownloadsFolderDoesNotMoveTheFiles) {
  // yt-dlp expands %(id)s in its -o template, so a folder name that contains it must be escaped,
  // or the files would land elsewhere.
  fs::path odd = dir.path() / "dl 100%(id)s";
  dir.write("dl 100%(id)s/UC1/abc/abc.info.json", R"({"id": "abc"})");
  auto local =
      *New(assets::NewBinary(fake.executable()), odd.string(), {WithLogger(base::log::Logger(capture))});
  fake.add({.steps = {fakes::writeOutput("137", "mp4", 10), fakes::writeOutput("140", "m4a", 10)}});
  DownloadOutcome done = consume(local->Download(guard.ctx, "abc", kMetadataFile, stageOptions())).get();
  ASSERT_FALSE(done.err) << done.err->text();
  EXPECT_TRUE(fs::exists(odd / "UC1" / "abc" / "abc.f137.mp4"));
  EXPECT_EQ(done.result.StreamFiles.size(), 2u);
}

TEST_F(MediaDownloadTest, cleanupDeletesTheVideosFilesButItsMetadataFolderAndLinkTargets) {
  dir.write("downloads/UC1/abc/abc.f137.mp4.part", "partial");
  dir.write("downloads/UC1/abc/abc.f140.m4a", "audio");
  dir.write("downloads/UC1/abc/abc.INFO.JSON", "kept too");
  dir.write("downloads/UC1/abc/other.mp4", "not the video's");
  dir.write("downloads/UC1/abc/abc.sub/abc.f1.mp4", "in a folder");
  dir.write("outside/target.mp4", "not ours");
  fs::create_symlink(dir.path() / "outside" / "target.mp4", videoFolder() / "abc.f999.mp4");
  Downloader::CleanupOutcome cleanup = downloader->cleanupPartialDownloadArtifacts("abc", "UC1");
  EXPECT_FALSE(cleanup.err);
  // The three are the part file, the audio file and the link itself, whose target stays. The
  // metadata suffix is matched without regard to case, and a folder is kept even when its name
  // begins with the id.
  EXPECT_EQ(cleanup.removed, 3);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(videoFolder())) left.push_back(entry.path().filename());
  // Folder order is unspecified, so the names are sorted; capitals come before small letters in
  // byte order.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"abc.INFO.JSON", "abc.info.json", "abc.sub", "other.mp4"}));
  EXPECT_EQ(testing_support::TempDir::read(dir.path() / "outside" / "target.mp4"), "not ours");

  // A folder that does not exist means nothing to remove and is no error.
  Downloader::CleanupOutcome none = downloader->cleanupPartialDownloadArtifacts("gone", "UC1");
  EXPECT_EQ(none.removed, 0);
  EXPECT_FALSE(none.err);
}

TEST(TruncateErrorTest, shortensFlattenedTextsAndNeverSplitsACharacter) {
  std::string text(150, 'x');
  // The three dots count towards the limit: 97 + 3 = 100.
  EXPECT_EQ(truncateError(text, 100), std::string(97, 'x') + "...");
  EXPECT_EQ(truncateError("  first\nsecond \n", 100), "first second");
  std::string accents;
  // Each character takes two bytes, 120 in all. The 97 bytes left before the dots would end inside
  // the 49th, so the cut moves back to 96, which is 48 whole characters.
  for (int i = 0; i < 60; ++i) accents += "\xc3\xa9";
  std::string cut = truncateError(accents, 100);
  EXPECT_EQ(cut, accents.substr(0, 96) + "...");
}

}  // namespace
}  // namespace downloader
