// An engine whose downloader runs the fake yt-dlp, for the tests of the
// metadata and download stages: a channel without a token (so its
// pipeline asks no remote service), videos in the status a pick leaves,
// and the download events the engine sent.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "fakes/fake_ytdlp/fake_ytdlp.h"
#include "library/db/video_status.h"

namespace library {

inline constexpr const char* kChannelYT = "UCstage";

class StageTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    auto made =
        downloader::New(assets::NewBinary(fake_.executable()), downloads().string(),
                        {downloader::WithLogger(base::log::Logger(logs_)), downloader::WithClock(clock_),
                         // Refused at once: the watch-page date is never found.
                         downloader::WithYouTubeWebHost("http://127.0.0.1:9")});
    ASSERT_TRUE(made.has_value());
    downloader_ = *made;
    // Separate slots: no pool resizer moves work around behind the tests.
    build({WithDownloader(downloader_), WithAppVersion("9.8.7"),
           // Refused at once: the watch-page date is never found.
           WithYoutubeWebHost("http://127.0.0.1:9"),
           WithConcurrency({.Mode = "separate", .Downloads = 2, .Uploads = 1}),
           WithDownloadProgressCallback([this](const DownloadProgressEvent& event) {
             std::lock_guard lock(eventsMu_);
             events_.push_back(event);
           })});
    channel_ = addChannel(kChannelYT, "");
  }

  std::filesystem::path downloads() const { return dir_ / "downloads"; }
  std::filesystem::path videoFolder(const std::string& youtubeID) const {
    return downloads() / kChannelYT / youtubeID;
  }
  std::filesystem::path metadataFile(const std::string& youtubeID) const {
    return videoFolder(youtubeID) / (youtubeID + ".info.json");
  }

  // A video as the pick hands it over: in `status`.
  queries::Video picked(const std::string& youtubeID, int64_t status,
                        std::optional<int64_t> batchID = std::nullopt) {
    auto added = addVideo(channel_.ID, youtubeID, batchID);
    setStatus(added.ID, status);
    return video(added.ID);
  }

  static fakes::Json info(const std::string& youtubeID, fakes::Json extra = fakes::Json::object()) {
    fakes::Json json = {{"id", youtubeID},
                        {"title", "Title of " + youtubeID},
                        {"description", "About " + youtubeID},
                        {"duration", 95},
                        {"upload_date", "20260105"}};
    json.update(extra);
    return json;
  }

  void writeMetadata(const std::string& youtubeID, const fakes::Json& json) {
    std::filesystem::create_directories(videoFolder(youtubeID));
    std::ofstream(metadataFile(youtubeID)) << json.dump();
  }

  // Rules for the two kinds of yt-dlp runs.
  static fakes::Json metadataRun() { return fakes::hasArgs({"--skip-download"}); }
  static fakes::Json downloadRun() { return {{"lacks", {"--skip-download"}}}; }
  static fakes::Json twoStreams() { return fakes::download({{"137", "mp4", 1000}, {"140", "m4a", 10}}); }

  int runsOf(const fakes::Json& kind) const {
    bool metadata = kind.contains("has");
    int count = 0;
    for (const auto& run : fake_.invocations()) {
      bool isMetadata = std::find(run.args.begin(), run.args.end(), "--skip-download") != run.args.end();
      count += isMetadata == metadata ? 1 : 0;
    }
    return count;
  }

  // Runs `fn` on a thread of its own and moves the fake clock on by a
  // second whenever anything waits on it, until `fn` is done.
  template <typename F>
  auto drive(F fn) -> decltype(fn()) {
    auto done = std::async(std::launch::async, std::move(fn));
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool stopped = false;
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      if (clock_.pendingTimers() > 0) clock_.advance(std::chrono::seconds(1));
      if (!stopped && std::chrono::steady_clock::now() > giveUp) {
        ADD_FAILURE() << "the stage did not finish";
        lib_->StopProcessing();
        stopped = true;
      }
    }
    return done.get();
  }

  base::Status download(const queries::Video& v) {
    return drive([&] { return lib_->downloadVideo(lib_->getDownloadWorkCtx(), v, lib_->logger()); });
  }
  base::Status fetch(const queries::Video& v) {
    return drive([&] { return lib_->fetchMetadata(lib_->stopContext(), v, lib_->logger()); });
  }

  std::vector<DownloadProgressEvent> events() const {
    std::lock_guard lock(eventsMu_);
    return events_;
  }

  // Within a minute of `expected`: the driven clock moves while a stage runs.
  static void expectAbout(const std::optional<base::TimePoint>& actual, base::TimePoint expected) {
    ASSERT_TRUE(actual.has_value());
    EXPECT_LT(std::chrono::abs(*actual - expected), std::chrono::minutes(1));
  }

  fakes::FakeYtDlp fake_{dir_.path() / "bin"};
  std::shared_ptr<downloader::Downloader> downloader_;
  queries::Channel channel_;
  mutable std::mutex eventsMu_;
  std::vector<DownloadProgressEvent> events_;
};

}  // namespace library
