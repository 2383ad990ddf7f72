// A Downloader over the fake yt-dlp, with its log captured.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/binary.h"
#include "base/fake_clock.h"
#include "base/log/capturing_handler.h"
#include "downloader/downloader.h"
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
  void passWaits(std::initializer_list<std::chrono::seconds> waits) {
    for (std::chrono::seconds wait : waits) {
      ASSERT_TRUE(clock.waitForTimers(1)) << "no wait of " << wait.count() << " s";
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
