// One end-to-end run in the test's own process: the run's folders and
// peers, the scripted channel taught to them and to the fake yt-dlp, the
// saved settings, and the engine started from them as the desktop program
// starts it, on a clock whose waits pass 50 times faster.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "e2e/engine_start.h"
#include "e2e/pipeline_checks.h"
#include "e2e/platform_peers.h"
#include "e2e/run_setup.h"
#include "e2e/scripted_channel.h"
#include "e2e/tus_store.h"
#include "fakes/fake_ytdlp/fake_ytdlp.h"
#include "support/fast_clock.h"
#include "support/temp_dir.h"

namespace e2e {

// What a finished run left: the tus server's uploads, counted and
// unpacked, and a handle on the store.
struct RunRemains {
  std::vector<StoredUpload> stored;
  UploadTally tally;
  PackageCheck packages;
  std::shared_ptr<db::Database> store;
};

class MirrorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = RunFolders::under(tmp_.path());
    ASSERT_TRUE(made) << made.error().text();
    folders = *made;
    auto started = PlatformPeers::start(folders.tusStore, withFaultProxy());
    ASSERT_TRUE(started) << started.error().text();
    peers = std::move(*started);
    channel.teach(*peers);
    ytdlp.emplace(folders.ytdlp);
    channel.teach(*ytdlp);
    auto saved = saveRunConfig(*peers);
    ASSERT_TRUE(saved) << saved.error().text();
    config = *saved;
    auto log = programLogger(folders.appDir);
    ASSERT_TRUE(log) << log.error().text();
    logger = *log;
  }

  void TearDown() override {
    if (engine) engine->shutdown();
    if (HasFailure() || std::getenv("ZS_E2E_KEEP_LOG")) printLogTail(folders.appDir, 150);
  }

  virtual bool withFaultProxy() const { return false; }

  void startEngine() {
    EngineEnvironment env{.appDir = folders.appDir,
                          .ytdlp = ytdlp->executable(),
                          .youtubeWebHost = peers->youtube.webHost(),
                          .clock = &clock,
                          .logger = logger,
                          .appVersion = programVersion(),
                          .onDownloadProgress = progress.downloads(),
                          .onUploadProgress = progress.uploads()};
    auto started = RunningEngine::start(config, env);
    ASSERT_TRUE(started) << started.error().text();
    engine = std::move(*started);
  }

  // The first run's setup: the token's channels imported into the engine.
  void importAccount() {
    auto imported = engine->library().AddRemoteChannels(kSyncToken);
    ASSERT_TRUE(imported) << imported.error().text();
    ASSERT_EQ(imported->size(), 1u);
  }

  // The first run from the start to the end: the engine started, the
  // account imported, every video settled, the engine shut down.
  void mirrorUntilSettled(std::chrono::seconds timeout) {
    ASSERT_NO_FATAL_FAILURE(startEngine());
    ASSERT_NO_FATAL_FAILURE(importAccount());
    bool settled = waitUntilSettled(*engine->database(), channel, timeout);
    std::string counts = describeCounts(statusCounts(*engine->database()));
    engine->shutdown();
    ASSERT_TRUE(settled) << counts;
  }

  RunRemains inspect() {
    RunRemains r;
    r.stored = readTusStore(folders.tusStore);
    r.tally = tallyUploads(r.stored);
    r.packages = checkPackages(r.stored, channel, programVersion(), folders.scratch);
    auto store = openStore(folders.appDir);
    EXPECT_TRUE(store) << store.error().text();
    r.store = store.value_or(nullptr);
    return r;
  }

  testing_support::TempDir tmp_;
  RunFolders folders;
  ScriptedChannel channel;
  std::unique_ptr<PlatformPeers> peers;
  std::optional<fakes::FakeYtDlp> ytdlp;
  desktopapp::Config config;
  base::log::Logger logger;
  testing_support::FastClock clock{50};
  ProgressRecord progress;
  // Last: shut down before everything it uses.
  std::unique_ptr<RunningEngine> engine;
};

}  // namespace e2e
