// The acquisition code against yt-dlp itself: the copy this build carries,
// run through its generic extractor on a one-second clip that ffmpeg makes
// and a loopback server serves (a page whose JSON-LD names a DASH manifest
// with a video-only and an audio-only representation). What the fake
// yt-dlp stands in for everywhere else is checked here against the program.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <re2/re2.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/proc/run.h"
#include "downloader/js_runtimes.h"
#include "downloader/ytdlp_error.h"
#include "downloader/ytdlp_run_fixture.h"
#include "fakes/http_fake.h"
#include "ytdlpupdate/updater.h"

namespace downloader {
namespace {

namespace fs = std::filesystem;
using std::chrono_literals::operator""s;

constexpr const char* kMetadataFile = "UC1/abc/abc.info.json";
// The name joins the requested pair "f137+140" with the part's own format, "f137" or "f140". Both
// numbers are the representation ids in the manifest that serveClip writes.
constexpr const char* kVideoPart = "UC1/abc/abc.f137+140.f137.mp4";
constexpr const char* kAudioPart = "UC1/abc/abc.f137+140.f140.m4a";

// Runs a program to its end and keeps both output streams, so that a failed check can print them.
// It uses the background context, so the fixture's time limit does not cover these runs.
proc::RunOutput runProgram(const fs::path& program, std::vector<std::string> args) {
  proc::Options options;
  options.program = program;
  options.args = std::move(args);
  options.standardOutput = proc::Stream::Capture;
  options.standardError = proc::Stream::Capture;
  return proc::run(base::Context::background(), std::move(options));
}

std::string describe(const proc::RunOutput& run) {
  // Standard error is added after a success too, since yt-dlp can exit 0 and still have something
  // to tell.
  return (run.status ? std::string("exit 0") : run.status.error().text()) + "\n" + run.standardError;
}

// A port that refuses connections for as long as it lives: bound, never
// listening, so the kernel answers every connection with a reset.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // The zeroed address leaves the port at 0, which asks the kernel for a free one; getsockname
    // then reads back which it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // If either call fails port_ stays 0, so a user has to check for a port above 0 first.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  // The port is held until here. Closing it earlier would let another program take it and accept
  // the connection.
  ~RefusingPort() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

class RealYtDlpTest : public YtDlpRunTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(ZS_CARRIED_YTDLP)) << ZS_CARRIED_YTDLP;
    // A failed ASSERT in a helper returns from the helper only; this wrapper stops SetUp as well.
    // The clip has to be made before serveClip, which puts its bytes into the replies.
    ASSERT_NO_FATAL_FAILURE(makeClip());
    serveClip();
    // Both wrappers are made for every test; real() chooses between them.
    plainYtDlp = wrapYtDlp("bin-plain", false);
    mergingYtDlp = wrapYtDlp("bin-ffmpeg", true);
  }

  fs::path workDir() const { return dir.path() / "downloads"; }
  fs::path videoFolder() const { return workDir() / "UC1" / "abc"; }

  // A one-second clip as YouTube serves its streams: video and audio apart.
  void makeClip() {
    fs::create_directories(dir.path() / "clip");
    fs::path video = dir.path() / "clip" / "video.mp4";
    fs::path audio = dir.path() / "clip" / "audio.m4a";
    // The picture comes from ffmpeg's own test source, so no input file is needed. Its size,
    // 160x90, is the one the manifest states, and "-an" keeps sound out of this stream.
    auto madeVideo =
        runProgram(ZS_FFMPEG, {"-nostdin", "-loglevel", "error",      "-y",
                               "-f",       "lavfi",     "-i",         "testsrc=size=160x90:rate=10",
                               "-t",       "1",         "-c:v",       "libx264",
                               "-preset",  "ultrafast", "-pix_fmt",   "yuv420p",
                               "-an",      "-movflags", "+faststart", video.native()});
    ASSERT_TRUE(madeVideo.status) << describe(madeVideo);
    auto madeAudio = runProgram(
        ZS_FFMPEG, {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=1", "-c:a", "aac", "-b:a", "32k", "-vn", audio.native()});
    ASSERT_TRUE(madeAudio.status) << describe(madeAudio);
    // These bytes are both what the server sends and what the downloaded parts are compared with.
    videoBytes = testing_support::TempDir::read(video);
    audioBytes = testing_support::TempDir::read(audio);
  }

  // The watch page names the manifest in its JSON-LD, with a length yt-dlp
  // parses from text (3 min 32 s); the manifest names the two streams.
  void serveClip() {
    // The page claims 3 * 60 + 32 = 212 seconds although the clip lasts one, so a duration of 212
    // in the metadata shows that it was read from here.
    std::string page =
        R"(<!DOCTYPE html><html><head><title>A clip</title><script type="application/ld+json">)"
        R"({"@context": "https://schema.org", "@type": "VideoObject", "name": "A clip",)"
        R"( "description": "Made for tests", "duration": "PT3M32S", "uploadDate": "2024-01-02T00:00:00Z",)"
        R"( "contentUrl": ")" +
        server.url("/manifest.mpd") + R"("}</script></head><body></body></html>)";
    // The representation ids become yt-dlp's format ids and so part of the file names. The
    // BaseURLs are relative to the manifest's address, which leads to the "/video.mp4" and
    // "/audio.m4a" replies below.
    std::string manifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT1S" minBufferTime="PT1S"
     profiles="urn:mpeg:dash:profile:isoff-on-demand:2011">
  <Period>
    <AdaptationSet mimeType="video/mp4">
      <Representation id="137" codecs="avc1.42c00d" width="160" height="90" bandwidth="80000">
        <BaseURL>video.mp4</BaseURL>
      </Representation>
    </AdaptationSet>
    <AdaptationSet mimeType="audio/mp4">
      <Representation id="140" codecs="mp4a.40.2" audioSamplingRate="44100" bandwidth="32000">
        <BaseURL>audio.m4a</BaseURL>
      </Representation>
    </AdaptationSet>
  </Period>
</MPD>
)";
    server.on("GET", "/watch", fakes::Reply{.headers = {{"Content-Type", "text/html"}}, .body = page});
    server.on("GET", "/manifest.mpd",
              fakes::Reply{.headers = {{"Content-Type", "application/dash+xml"}}, .body = manifest});
    server.on("GET", "/video.mp4",
              fakes::Reply{.headers = {{"Content-Type", "video/mp4"}}, .body = videoBytes});
    server.on("GET", "/audio.m4a",
              fakes::Reply{.headers = {{"Content-Type", "audio/mp4"}}, .body = audioBytes});
  }

  // The carried yt-dlp behind a PATH of our choosing: with or without
  // ffmpeg, whatever this machine's PATH holds.
  fs::path wrapYtDlp(const std::string& folder, bool withFfmpeg) const {
    fs::path bin = dir.path() / folder;
    fs::path tools = bin / "path";
    fs::create_directories(tools);
    // The wrapper replaces PATH with this one folder, so yt-dlp finds only what is linked here:
    // python3 and, on request, ffmpeg and ffprobe.
    fs::create_symlink(ZS_SYSTEM_PYTHON3, tools / "python3");
    if (withFfmpeg) {
      fs::create_symlink(ZS_FFMPEG, tools / "ffmpeg");
      fs::create_symlink(ZS_FFPROBE, tools / "ffprobe");
    }
    fs::path wrapper = bin / "yt-dlp";
    // "$@" hands the arguments on unchanged, spaces included, and exec replaces the shell, so the
    // caller sees yt-dlp's own exit status. The path is made relative because dir.write takes it
    // from the temporary folder.
    dir.write(
        fs::relative(wrapper, dir.path()).native(),
        "#!/bin/sh\nPATH='" + tools.native() + "'\nexport PATH\nexec '" + ZS_CARRIED_YTDLP + "' \"$@\"\n");
    // The script was written as an ordinary file and needs the execute permission before it can be
    // started.
    fs::permissions(wrapper, fs::perms::owner_all);
    return wrapper;
  }

  // Makes a new downloader at each call. It shares the fixture's clock, so the test passes the
  // retry waits while the yt-dlp runs take real time, and its web host is the loopback server,
  // where "abc" leads to the served page.
  std::shared_ptr<Downloader> real(bool withFfmpeg = false) {
    return *New(assets::NewBinary((withFfmpeg ? mergingYtDlp : plainYtDlp).native()), workDir().string(),
                {WithLogger(base::log::Logger(capture)), WithClock(clock), WithYouTubeWebHost(server.url())});
  }

  // The metadata file as yt-dlp writes it for the watch page. The generic
  // extractor knows no availability, which YouTube always gives: the file
  // gets YouTube's "public", or every download would be refused.
  void writeMetadata() {
    fs::create_directories(videoFolder());
    // Calls yt-dlp directly, because GetMetadata would add the match filter that refuses this
    // page. The output path has no extension; yt-dlp adds ".info.json", which makes it
    // kMetadataFile.
    auto ran = runProgram(plainYtDlp, {"--ignore-config", "--skip-download", "--write-info-json", "-o",
                                       (videoFolder() / "abc").native(), server.url("/watch?v=abc")});
    ASSERT_TRUE(ran.status) << describe(ran);
    editMetadata([](nlohmann::json& info) { info["availability"] = "public"; });
  }

  // Works only after writeMetadata, as it reads the existing file, applies the change and writes
  // the whole file back. The tests use it to change what Download is given without touching the
  // served page.
  void editMetadata(const std::function<void(nlohmann::json&)>& edit) {
    fs::path file = workDir() / kMetadataFile;
    nlohmann::json info = nlohmann::json::parse(testing_support::TempDir::read(file));
    edit(info);
    dir.write(fs::relative(file, dir.path()).native(), info.dump());
  }

  // Waits for the end without moving the clock, so it suits downloads that are not retried. Tests
  // that expect retries call consume themselves and let the waits pass before get().
  DownloadOutcome download(bool withFfmpeg = false) {
    return consume(real(withFfmpeg)->Download(guard.ctx, "abc", kMetadataFile, {WithPathPrefix("UC1")}))
        .get();
  }

  std::string read(const std::string& relative) const {
    return testing_support::TempDir::read(workDir() / relative);
  }

  // Lets the retry waits pass; each attempt is a real yt-dlp run, which a
  // busy machine may take seconds to start.
  void passRetryWaits() { passWaits({5s, 30s}, 30s); }

  // Covers the GetMetadata and Download calls, retries included, but not the runs started through
  // runProgram.
  base::CancelableContext guard = base::withTimeout(base::Context::background(), 60s);
  fakes::HttpFake server;
  std::string videoBytes;
  std::string audioBytes;
  fs::path plainYtDlp;
  fs::path mergingYtDlp;
};

TEST_F(RealYtDlpTest, theGenericExtractorsMetadataIsRefusedByTheAvailabilityFilter) {
  auto path = real()->GetMetadata(guard.ctx, "abc", {WithPathPrefix("UC1")});
  ASSERT_FALSE(path);
  // A comparison on a field the video has not refuses it, and the generic
  // extractor gives no availability; yt-dlp says so on standard output
  // only, and exits 0.
  expectFilterRejection(path.error(), kMetadataMatchFilter);
  EXPECT_FALSE(fs::exists(workDir() / kMetadataFile));
  // A single logged start shows that the refusal was taken as final and not retried.
  EXPECT_EQ(capture->findAll("downloading metadata").size(), 1u);
}

TEST_F(RealYtDlpTest, itsMetadataFileIsReadWithTheDurationItWroteAsAFloat) {
  ASSERT_NO_FATAL_FAILURE(writeMetadata());
  // Makes sure the file really holds "212.0"; without this the check for 212 below would say
  // nothing about reading a float.
  EXPECT_TRUE(RE2::PartialMatch(read(kMetadataFile), R"("duration": ?212\.0\b)"));
  auto metadata = real()->ParseMetadata(kMetadataFile);
  ASSERT_TRUE(metadata) << metadata.error().text();
  EXPECT_EQ(metadata->Duration, 212);
  EXPECT_EQ(metadata->Title, "A clip");
  EXPECT_EQ(metadata->UploadTime(), *base::parseDate("2024-01-02"));
  std::vector<std::string> ids;
  for (const Format& format : metadata->Formats) ids.push_back(format.FormatID);
  // The order of the formats is not under test, so the ids are sorted before they are compared.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"137", "140"}));
}

TEST_F(RealYtDlpTest, withoutFfmpegThePartsAreTheResultAndProgressRisesToTheirSizes) {
  ASSERT_NO_FATAL_FAILURE(writeMetadata());
  DownloadOutcome done = download();
  ASSERT_FALSE(done.err) << done.err->text();
  // Nothing can join the streams without ffmpeg, so both parts stay, video first as in "137+140".
  EXPECT_EQ(done.result.StreamFiles, (std::vector<std::string>{kVideoPart, kAudioPart}));
  EXPECT_EQ(read(kVideoPart), videoBytes);
  EXPECT_EQ(read(kAudioPart), audioBytes);

  for (const auto& [part, size] :
       {std::pair{kVideoPart, videoBytes.size()}, {kAudioPart, audioBytes.size()}}) {
    std::string file = (workDir() / part).string();
    std::vector<DownloadProgress> steps;
    // Steps for both streams arrive in one list. They are told apart by file name, which is a full
    // path here, unlike the relative paths in the result.
    std::copy_if(done.steps.begin(), done.steps.end(), std::back_inserter(steps),
                 [&](const DownloadProgress& step) { return step.Filename == file; });
    ASSERT_FALSE(steps.empty()) << "no progress for " << file;
    for (size_t i = 1; i < steps.size(); ++i) {
      // Equal neighbours are allowed, as the same count may be reported twice; only a step
      // backwards fails.
      EXPECT_GE(steps[i].DownloadedBytes(), steps[i - 1].DownloadedBytes()) << file;
    }
    EXPECT_EQ(steps.back().Status, "finished");
    EXPECT_EQ(steps.back().DownloadedBytes(), static_cast<int64_t>(size));
    EXPECT_EQ(steps.back().TotalBytes(), static_cast<int64_t>(size));
    // The value is a fraction: a finished file gives 1, not 100.
    EXPECT_DOUBLE_EQ(steps.back().Percentage(), 1);
  }
  EXPECT_TRUE(done.notices().empty());
}

TEST_F(RealYtDlpTest, withFfmpegTheMergedFileAloneIsTheResult) {
  ASSERT_NO_FATAL_FAILURE(writeMetadata());
  DownloadOutcome done = download(true);
  ASSERT_FALSE(done.err) << done.err->text();
  // The merged name lacks the ".f137" and ".f140" of the parts, and neither part is listed beside
  // it.
  EXPECT_EQ(done.result.StreamFiles, (std::vector<std::string>{"UC1/abc/abc.f137+140.mp4"}));
  // The merged file also holds the sound, so it must be larger than the video alone; its exact
  // size is left to ffmpeg.
  EXPECT_GT(fs::file_size(workDir() / "UC1/abc/abc.f137+140.mp4"), videoBytes.size());
}

// yt-dlp skips the video over "--max-filesize" (16G) with a line on
// standard output, downloads the audio and exits 0.
TEST_F(RealYtDlpTest, aVideoOverTheSizeCapFailsTheDownload) {
  ASSERT_NO_FATAL_FAILURE(writeMetadata());
  // Replaces the reply set up in SetUp. The header declares 16 * 2^30 + 1 = 17179869185 bytes, one
  // over the cap, while no more than the small clip is sent. The size_t matters, since 16 << 30
  // does not fit a 32-bit int.
  server.on("GET", "/video.mp4",
            fakes::Reply{.headers = {{"Content-Type", "video/mp4"}},
                         .body = videoBytes,
                         .ending = fakes::Reply::Ending::dropInBody,
                         .bodyBytesBeforeEnding = videoBytes.size(),
                         .declaredBodyLength = (size_t{16} << 30) + 1});
  DownloadOutcome done = download();
  ASSERT_TRUE(done.err);
  // Two streams were asked for and one arrived, and the message lists the one that did. As yt-dlp
  // exits 0 here, counting the files is what reveals the loss.
  EXPECT_EQ(done.err->text(), std::string("not enough stream files (2 > 1): ") + kAudioPart);
  EXPECT_TRUE(done.notices().empty());
}

TEST_F(RealYtDlpTest, aLiveVideoIsRefusedByTheDownloadFilter) {
  ASSERT_NO_FATAL_FAILURE(writeMetadata());
  // The served page says nothing of a live stream, so the refusal shows that the filter is applied
  // to the edited file.
  editMetadata([](nlohmann::json& info) { info["is_live"] = true; });
  DownloadOutcome done = download();
  expectFilterRejection(done.err, kDownloadMatchFilter);
  EXPECT_TRUE(done.notices().empty());
  // The refusal has to come before any of the video is requested.
  for (const auto& request : server.requests()) EXPECT_NE(request.path, "/video.mp4");
}

TEST_F(RealYtDlpTest, aMissingStreamIsRetriedAndEndsUnclassified) {
  ASSERT_NO_FATAL_FAILURE(writeMetadata());
  editMetadata([&](nlohmann::json& info) {
    for (auto& format : info["formats"]) {
      // Only the video's address changes, to a path without a reply of its own, so the failure
      // comes from that one stream.
      if (format["format_id"] == "137") format["url"] = server.url("/gone.mp4");
    }
  });
  auto outcome = consume(real()->Download(guard.ctx, "abc", kMetadataFile, {WithPathPrefix("UC1")}));
  passRetryWaits();
  DownloadOutcome done = outcome.get();
  ASSERT_TRUE(done.err);
  EXPECT_EQ(done.err->text(), "unable to download video data: HTTP Error 404: Not Found");
  const YTDLPError* classified = asYTDLPError(*done.err);
  ASSERT_NE(classified, nullptr);
  // Neither fatal nor transient, and yet there are two notices for the two waits: being retried
  // depends on not being fatal, not on being transient.
  EXPECT_FALSE(classified->IsFatal());
  EXPECT_FALSE(classified->IsTransient());
  EXPECT_EQ(done.notices().size(), 2u);
}

TEST_F(RealYtDlpTest, aRefusedConnectionIsTransientAndItsMessageReadsCleanly) {
  ASSERT_NO_FATAL_FAILURE(writeMetadata());
  // Has to outlive outcome.get(), because each of the three attempts must find the port still
  // refusing.
  RefusingPort refusing;
  ASSERT_GT(refusing.port(), 0);
  editMetadata([&](nlohmann::json& info) {
    for (auto& format : info["formats"]) {
      if (format["format_id"] == "137") {
        format["url"] = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/video.mp4";
      }
    }
  });
  auto outcome = consume(real()->Download(guard.ctx, "abc", kMetadataFile, {WithPathPrefix("UC1")}));
  passRetryWaits();
  DownloadOutcome done = outcome.get();
  ASSERT_TRUE(done.err);
  const YTDLPError* classified = asYTDLPError(*done.err);
  ASSERT_NE(classified, nullptr);
  EXPECT_TRUE(classified->IsTransient()) << done.err->text();
  // yt-dlp writes "ERROR: \r[download] Got error: ...".
  EXPECT_TRUE(done.err->text().starts_with("[download] Got error: ")) << done.err->text();
  EXPECT_NE(done.err->text().find("Connection refused"), std::string::npos) << done.err->text();
  // The carriage return that yt-dlp puts after "ERROR: " must not reach the message, nor may a
  // line break.
  EXPECT_EQ(done.err->text().find_first_of("\r\n"), std::string::npos) << done.err->text();
  EXPECT_EQ(done.notices().size(), 2u);
}

TEST_F(RealYtDlpTest, aPartialStreamIsResumedWithARangeRequest) {
  ASSERT_NO_FATAL_FAILURE(writeMetadata());
  // yt-dlp keeps an unfinished stream under the final name plus ".part" and continues from it if
  // it finds one.
  dir.write(fs::relative(workDir() / (std::string(kVideoPart) + ".part"), dir.path()).native(),
            videoBytes.substr(0, 1000));
  DownloadOutcome done = download();
  ASSERT_FALSE(done.err) << done.err->text();
  // Equality with the whole clip shows that the rest was joined at the right place, with no byte
  // lost or doubled.
  EXPECT_EQ(read(kVideoPart), videoBytes);
  bool ranged = false;
  for (const auto& request : server.requests()) {
    // Bytes 0 to 999 are on disk already, so the first one still needed is number 1000. One such
    // request is enough, whatever else was asked of the same path.
    if (request.path == "/video.mp4") ranged = ranged || request.header("Range") == "bytes=1000-";
  }
  EXPECT_TRUE(ranged);
}

// A yt-dlp that does not know "--js-runtimes" refuses every run that
// carries it; the rule must say so for the yt-dlp this build carries.
TEST_F(RealYtDlpTest, theJsRuntimesRuleAgreesWithTheCarriedYtDlp) {
  std::string version = real()->Version();
  // A full match also rejects an empty version or one with a line break left at its end.
  ASSERT_TRUE(RE2::FullMatch(version, R"(\d{4}\.\d{2}\.\d{2}(\.\d+)?)")) << version;
  // An unknown option is refused while the command line is read, and "--simulate" keeps an
  // accepted run from saving the file. Only the wording on standard error decides, so a failure
  // for another reason does not count as a refusal.
  auto ran = runProgram(plainYtDlp,
                        {"--ignore-config", "--js-runtimes", "deno", "--simulate", server.url("/video.mp4")});
  bool refused = ran.standardError.find("no such option: --js-runtimes") != std::string::npos;
  EXPECT_EQ(AcceptsJsRuntimes(version), !refused) << version << ": " << describe(ran);
}

// What a fresh machine's first start installs as the managed yt-dlp.
TEST_F(RealYtDlpTest, theCarriedCopyInstallsAsAYtDlpThatPrintsItsVersion) {
  // The folder lies in the test's own temporary directory, so the path cannot come from an earlier
  // installation.
  ytdlpupdate::Updater updater(dir.path() / "app", assets::YtDlpExecutable());
  auto path = updater.BinaryPath();
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_TRUE(RE2::FullMatch(updater.GetCurrentVersion(), R"(\d{4}\.\d{2}\.\d{2}(\.\d+)?)"))
      << updater.GetCurrentVersion();
}

}  // namespace
}  // namespace downloader
