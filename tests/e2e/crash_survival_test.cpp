// The mirroring run with the engine in a process of its own, killed with
// SIGKILL at 20 points chosen by a seeded generator among the places where
// metadata, downloads, packing and uploads do their work, and started again
// after each kill, until a last run finishes the channel.
//
// ZS_E2E_SEED chooses another seed; the seed and every kill are printed.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>

#include "e2e/crash_runner.h"
#include "e2e/engine_start.h"
#include "e2e/pipeline_checks.h"
#include "e2e/platform_peers.h"
#include "e2e/run_setup.h"
#include "e2e/scripted_channel.h"
#include "fakes/fake_ytdlp/fake_ytdlp.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

using ::testing::IsEmpty;
using namespace std::chrono_literals;

constexpr int kKills = 20;
constexpr uint64_t kDefaultSeed = 27;

// An unset or empty variable gives the default. Text that does not begin with a number is read as
// 0, so "abc" runs with seed 0.
uint64_t seedFromEnvironment() {
  const char* text = std::getenv("ZS_E2E_SEED");
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : kDefaultSeed;
}

// Streams written in pieces and uploads whose answers take a moment, so
// that a kill can land inside a download or a PATCH.
ChannelShape crashShape() {
  // The video is 1 MiB and the audio 128 KiB. Four chunks with 0.02 s between or around them take
  // tens of milliseconds, against a kill delay of at most 20 ms.
  return {.videoBytes = 1 << 20, .audioBytes = 128 << 10, .chunks = 4, .chunkDelaySeconds = 0.02};
}

// Holds what outlives each engine child: the folders, the peers, the fake yt-dlp and the store.
// Each child is started on these same objects, so it has to carry on from what the killed one left
// behind.
class CrashSurvivalTest : public ::testing::Test {
 protected:
  CrashSurvivalTest() : channel(crashShape()) {}

  void SetUp() override {
    auto made = RunFolders::under(tmp_.path());
    ASSERT_TRUE(made) << made.error().text();
    folders = *made;
    auto started = PlatformPeers::start(folders.tusStore, true);
    ASSERT_TRUE(started) << started.error().text();
    peers = std::move(*started);
    // The PATCH is counted before its answer is held back for 50 ms. With a kill delay of up to 20
    // ms after the trigger, the kill tends to land while that request is still open.
    peers->faultProxy()->setPlan([this](const fakes::ProxyRequest& request) {
      if (request.method != "PATCH") return fakes::ProxyFault{};
      patches.seen();
      return fakes::ProxyFault{.kind = fakes::ProxyFault::Kind::slowAnswer, .delay = 50ms};
    });
    channel.teach(*peers);
    ytdlp.emplace(folders.ytdlp);
    channel.teach(*ytdlp);
    // The child loads its settings from disk as it starts, so they have to be saved before the
    // first one is launched.
    auto saved = saveRunConfig(*peers);
    ASSERT_TRUE(saved) << saved.error().text();
    // The test's own connection to the database, open across all the kills, so that statuses can
    // be read while no engine runs.
    auto store = openStore(folders.appDir);
    ASSERT_TRUE(store) << store.error().text();
    this->store = *store;
  }

  void TearDown() override {
    if (HasFailure()) printLogTail(folders.appDir, 150);
  }

  EngineChild::Options childOptions() const {
    return {.program = ZS_E2E_ENGINE_CHILD,
            .root = folders.root,
            .ytdlp = ytdlp->executable(),
            .youtubeWebHost = peers->youtube.webHost(),
            .clockFactor = 50};
  }

  // Declared first and so destroyed last, after the members that work inside this folder.
  testing_support::TempDir tmp_;
  RunFolders folders;
  ScriptedChannel channel;
  // Declared before the peers, whose proxy plan calls it, so that it is still there while they are
  // destroyed.
  PatchWatch patches;
  std::unique_ptr<PlatformPeers> peers;
  std::optional<fakes::FakeYtDlp> ytdlp;
  std::shared_ptr<db::Database> store;
};

TEST_F(CrashSurvivalTest, twentyKillsAcrossTheStagesLoseNoVideoAndCompleteNoUploadTwice) {
  const uint64_t seed = seedFromEnvironment();
  std::mt19937_64 random(seed);
  std::cout << "seed " << seed << "\n";

  for (int n = 1; n <= kKills; ++n) {
    // Drawn from the store as the previous kill left it, so the points move on with the videos
    // instead of aiming at stages that have no work.
    KillPoint point = chooseKillPoint(random, pendingPhases(*store));
    // The tail and the PATCH count are taken before the child starts. Taken later, they could miss
    // its first triggers; this way the earlier runs' messages and requests stay out of the count.
    LogTail tail(folders.appDir / "zentrisync.log");
    int patchesBefore = patches.count();
    auto child = EngineChild::start(childOptions());
    ASSERT_TRUE(child) << child.error().text();
    bool reached = waitForKillPoint(point, tail, patches, patchesBefore, **child,
                                    std::chrono::steady_clock::now() + 15s);
    // Only an engine that ended by itself fails the test here. A point not reached within 15 s
    // still leads to a kill, and the printed line says so.
    ASSERT_FALSE((*child)->exited()) << "the engine ended by itself: " << (*child)->standardError();
    (*child)->kill();
    // A yt-dlp run is a process of its own and can outlive the engine. Left alone, it could go on
    // working in the folders that the next engine uses.
    int leftovers = killLeftoverYtDlp(folders.ytdlp);
    std::cout << fmt::format("kill {:2}: {}{}; {} yt-dlp run(s) went with it; statuses {}\n", n,
                             point.describe(), reached ? "" : " (not reached within 15 s)", leftovers,
                             describeCounts(statusCounts(*store)));
  }

  auto last = EngineChild::start(childOptions());
  ASSERT_TRUE(last) << last.error().text();
  bool settled = waitUntilSettled(*store, channel, 180s);
  // Read before the stop, so that a timeout reports the statuses as they stood when the wait
  // ended.
  std::string counts = describeCounts(statusCounts(*store));
  // Stopped before the assertion on settled and before the checks, which then read stores, folders
  // and logs that the engine no longer changes.
  base::Status stopped = (*last)->stop();
  ASSERT_TRUE(settled) << counts;
  EXPECT_TRUE(stopped) << stopped.error().text() << "\n" << (*last)->standardError();
  peers->registerUploads();

  std::vector<StoredUpload> stored = readTusStore(folders.tusStore);
  UploadTally tally = tallyUploads(stored);
  // Reported but not checked: a kill during an upload can leave a partial one on the server, and
  // the test only demands that completed ones are not doubled.
  std::cout << "incomplete uploads left by kills: " << tally.incomplete() << "\n";
  RecordProperty("incomplete_uploads", tally.incomplete());
  EXPECT_THAT(checkCompletedOnce(tally, channel), IsEmpty());
  PackageCheck packages = checkPackages(stored, channel, programVersion(), folders.scratch);
  EXPECT_THAT(packages.problems, IsEmpty());
  EXPECT_THAT(checkFinalRecords(*store, channel, stored, packages, programVersion()), IsEmpty());
  EXPECT_THAT(checkIntegrity(*store), IsEmpty());
  EXPECT_THAT(checkNoStrayFiles(folders.appDir, folders.downloads, channel, *store), IsEmpty());
  EXPECT_THAT(checkLogsHoldNoSecret(logFilesOf(folders.appDir), secretsOf(kSyncToken, kChannelYoutubeID)),
              IsEmpty());
  EXPECT_THAT(peers->faultProxy()->resentConfirmedBytes(), IsEmpty());
}

}  // namespace
}  // namespace e2e
