// An engine whose channel listings come from the fake yt-dlp, whose claim
// searches come from a table, and whose poll runs are called one at a time
// by the test, with the run's error queue read as the desktop core reads it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "fakes/fake_ytdlp/fake_ytdlp.h"
#include "queue_drain.h"
#include "zentri_client_fake.h"

namespace library {

class PollTest : public EngineTest {
 protected:
  void TearDown() override {
    EngineTest::TearDown();
    drain_.reset();
  }

  // The engine over the fake yt-dlp; "separate" slots start no resizer, so
  // the job's timers are the only ones on the fake clock.
  Library& buildPoll(std::vector<LibraryOption> extra = {}) {
    auto ytdlp = downloader::New(assets::NewBinary(ytdlp_.executable()), (dir_ / "downloads").string(),
                                 {downloader::WithLogger(base::log::Logger(logs_))});
    EXPECT_TRUE(ytdlp.has_value());
    std::vector<LibraryOption> options{WithDownloader(*ytdlp), WithZentriClient(zentri_),
                                       WithConcurrency({"separate", 1, 1, 0, 0})};
    options.insert(options.end(), extra.begin(), extra.end());
    Library& lib = build(options);
    drain_.emplace(errors_);
    return lib;
  }

  // One run of the poll, as the periodic job makes it.
  base::Status poll() { return lib_->processChannelBatch(lib_->stopContext(), *errors_); }

  // A configured channel without a token (its pipeline has the two local
  // filters only) with the given sync tabs.
  queries::Channel pollChannel(const std::string& youtubeID, const std::string& syncTabs = "all") {
    queries::Channel channel = addChannel(youtubeID, "");
    sql("UPDATE channels SET sync_tabs = ? WHERE id = ?", {syncTabs, channel.ID});
    return channel;
  }

  // A tab of the channel listed by the fake with `count` entries "<prefix>NNNNN".
  void listTab(const std::string& youtubeID, const std::string& tab, const std::string& prefix, int count,
               std::vector<fakes::Json> before = {}) {
    before.push_back(fakes::listing(prefix, count));
    ytdlp_.add({.match = {{"arg_contains", {"/channel/" + youtubeID + "/" + tab}}}, .steps = before});
  }
  // A tab the channel does not have, as yt-dlp reports it.
  void missingTab(const std::string& youtubeID, const std::string& tab) {
    ytdlp_.add({.match = {{"arg_contains", {"/channel/" + youtubeID + "/" + tab}}},
                .steps = {fakes::err("ERROR: [youtube:tab] " + youtubeID + ": This channel does not have a " +
                                     tab + " tab")},
                .exit = 1});
  }

  // The "--playlist-items" (or "--playlist-end") value of every listing
  // of `tab`, in order.
  std::vector<std::string> listedWindows(const std::string& tab) const {
    std::vector<std::string> windows;
    for (const auto& run : ytdlp_.invocations()) {
      if (run.args.empty() || !run.args.back().ends_with("/" + tab)) continue;
      for (size_t i = 0; i + 1 < run.args.size(); ++i) {
        if (run.args[i] == "--playlist-items" || run.args[i] == "--playlist-end")
          windows.push_back(run.args[i + 1]);
      }
    }
    return windows;
  }

  std::vector<std::string> errorTexts() const {
    std::vector<std::string> texts;
    for (const auto& err : drain_->values()) texts.push_back(err.text());
    return texts;
  }

  int64_t videoCount(int64_t channelID) {
    return scalar<int64_t>("SELECT COUNT(*) FROM videos WHERE channel_id = ?", {channelID});
  }

  fakes::FakeYtDlp ytdlp_{dir_ / "ytdlp"};
  std::shared_ptr<FakeZentriClient> zentri_ = std::make_shared<FakeZentriClient>();
  ErrorQueuePtr errors_ = std::make_shared<ErrorQueue>(0);
  std::optional<QueueDrain> drain_;
};

}  // namespace library
