// A Downloader over the fake yt-dlp, with its log captured.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/binary.h"
#include "base/fake_clock.h"
#include "base/log/capturing_handler.h"
#include "downloader/downloader.h"
#include "downloader/ytdlp_error.h"
#include "fakes/fake_ytdlp/fake_ytdlp.h"
#include "platform/process_alive.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace downloader {

struct RunOutcome {
  std::vector<downloader::DownloadProgress> steps;
  std::optional<base::Error> err;
  std::chrono::steady_clock::duration took{};
};

// All a media download reported: its steps, then its error or its result.
struct DownloadOutcome {
  std::vector<DownloadProgress> steps;
  std::optional<base::Error> err;
  DownloadResult result;

  std::vector<DownloadProgress> notices() const {
    std::vector<DownloadProgress> found;
    std::copy_if(steps.begin(), steps.end(), std::back_inserter(found),
                 [](const DownloadProgress& p) { return p.Status == kStatusRetrying; });
    return found;
  }
  std::vector<std::string> statuses() const {
    std::vector<std::string> found;
    for (const auto& step : steps) found.push_back(step.Status);
    return found;
  }
};

// The match filters of the metadata fetch and of the download.
inline constexpr std::string_view kMetadataMatchFilter =
    "availability != premium_only & availability != subscriber_only";
inline constexpr std::string_view kDownloadMatchFilter =
    "!is_live & availability != premium_only & availability != subscriber_only";

// `err` is the fatal classified error of yt-dlp's line for a video that
// `filter` refused.
inline void expectFilterRejection(const std::optional<base::Error>& err, std::string_view filter) {
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "does not pass filter (" + std::string(filter) + "), skipping ..");
  const YTDLPError* classified = asYTDLPError(*err);
  ASSERT_NE(classified, nullptr);
  EXPECT_TRUE(classified->IsFatal());
}

class YtDlpRunTest : public testing::Test {
 protected:
  YtDlpRunTest()
      : fake(dir.path() / "bin"),
        capture(std::make_shared<base::log::CapturingHandler>()),
        downloader(*New(assets::NewBinary(fake.executable()), (dir.path() / "downloads").string(),
                        {WithLogger(base::log::Logger(capture)), WithClock(clock)})) {}

  // Reads the progress queue to its end, then the error queue.
  static RunOutcome collect(const DownloadChannels& run) {
    auto started = std::chrono::steady_clock::now();
    RunOutcome outcome;
    while (auto step = run.DownloadProgress().recv()) outcome.steps.push_back(*step);
    outcome.err = run.Err().recv();
    outcome.took = std::chrono::steady_clock::now() - started;
    return outcome;
  }

  // Consumes a download on a thread of its own, as the engine does, so the
  // test can move the clock meanwhile.
  static std::future<DownloadOutcome> consume(DownloadChannels run) {
    return std::async(std::launch::async, [run] {
      DownloadOutcome outcome;
      RunOutcome read = collect(run);
      outcome.steps = std::move(read.steps);
      outcome.err = read.err;
      if (!outcome.err) outcome.result = run.Result();
      return outcome;
    });
  }

  // The process id a fake wrote to `file`, once it is there.
  static pid_t readPid(const std::filesystem::path& file) {
    pid_t pid = 0;
    testing_support::waitFor([&] {
      std::ifstream in(file);
      return static_cast<bool>(in >> pid) && pid > 0;
    });
    return pid;
  }

  // The fake's own process ids, from its record.
  std::vector<pid_t> fakePids() const {
    std::vector<pid_t> pids;
    for (const auto& run : fake.invocations()) pids.push_back(run.pid);
    return pids;
  }

  static bool allGone(const std::vector<pid_t>& pids, std::chrono::milliseconds within) {
    return testing_support::waitFor(
        [&] {
          for (pid_t pid : pids) {
            if (platform::processAlive(pid)) return false;
          }
          return true;
        },
        within);
  }

  // Lets retry waits pass, one after the other: each must be pending
  // before it is advanced by exactly its length, so a wait of another
  // length keeps the test from going on.
  void passWaits(std::initializer_list<std::chrono::seconds> waits,
                 base::Duration within = std::chrono::seconds(5)) {
    for (std::chrono::seconds wait : waits) {
      ASSERT_TRUE(clock.waitForTimers(1, within)) << "no wait of " << wait.count() << " s";
      clock.advance(wait - std::chrono::milliseconds(1));
      ASSERT_EQ(clock.pendingTimers(), 1u) << "a wait shorter than " << wait.count() << " s";
      clock.advance(std::chrono::milliseconds(1));
    }
  }

  testing_support::TempDir dir;
  fakes::FakeYtDlp fake;
  std::shared_ptr<base::log::CapturingHandler> capture;
  // Before the downloader, which waits on it.
  base::FakeClock clock;
  std::shared_ptr<Downloader> downloader;
};

}  // namespace downloader
