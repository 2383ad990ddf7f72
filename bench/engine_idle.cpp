// What an engine with nothing to do costs: 50 configured channels, all
// checked a moment ago, no video in any stage; the engine started as the
// desktop program starts it (all four loops, the program's clock and its
// debug log) and left alone for 60 s.
//
// Printed: the process's CPU time over the wall time of the quiet minute
// (target at most 0.002, a fifth of a percent of one core) and its peak
// resident memory (target under 40 MB), the CPU share last as the ratio.
// The platform's fakes live in this process too; they only answer the
// account import before the minute starts and sit idle in it.
//
// Usage: engine_idle [seconds, default 60]
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/broken_pipe_signal.h"
#include "desktopapp/config.h"
#include "e2e/crash_runner.h"
#include "e2e/engine_start.h"
#include "e2e/run_setup.h"
#include "e2e/scripted_channel.h"
#include "fakes/fake_ytdlp/fake_ytdlp.h"
#include "fakes/ledger_proxy_fake.h"
#include "fakes/sync_api_fake.h"
#include "fakes/upload_service_fake.h"
#include "fakes/youtube_fake.h"
#include "iaping/channel_records.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kChannels = 50;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "engine_idle: %s\n", what.c_str());
  std::exit(1);
}

template <typename T>
T need(base::Result<T> result, std::string_view what) {
  if (!result) die(fmt::format("{}: {}", what, result.error().text()));
  return std::move(*result);
}

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

// "VmHWM" of /proc/self/status: the peak resident set, in KiB.
long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

struct Peers {
  fakes::SyncApiFake syncApi{e2e::kSyncToken};
  fakes::UploadServiceFake uploadService{e2e::kSyncToken};
  fakes::LedgerProxyFake ledger;
  fakes::YouTubeFake youtube;

  Peers() {
    std::vector<iaping::ZentrisyncChannel> channels;
    for (int i = 1; i <= kChannels; ++i) {
      iaping::ZentrisyncChannel c;
      c.ChannelID = fmt::format("UCidleChannel{:011}", i);
      c.ChannelName = fmt::format("Idle channel {}", i);
      c.ChannelClaimID = fmt::format("{:040x}", i);
      channels.push_back(c);
      uploadService.addChannel(c.ChannelID);
      youtube.setFeed(c.ChannelID, {.status = 200, .body = fakes::atomFeed(c.ChannelName, {})});
    }
    syncApi.setChannels(channels);
    // Every channel's claim is there: none is taken for abandoned.
    ledger.onMethod("claim_search", [](const fakes::LedgerCall& call) {
      nlohmann::json claim = {
          {"claim_id", call.params.value("claim_id", "")}, {"name", "@idle"}, {"value_type", "channel"}};
      return fakes::LedgerProxyFake::result(
          {{"items", nlohmann::json::array({claim})}, {"page", 1}, {"page_size", 3}});
    });
  }
};

desktopapp::Config savedConfig(const Peers& peers) {
  auto config = need(desktopapp::NewDefaultConfig(), "settings");
  config.IAPIServer = peers.syncApi.url("/");
  config.VessorServer = peers.uploadService.url("/");
  config.ZentriSDKServer = peers.ledger.url();
  // Nothing is uploaded: no tus server is needed.
  config.TusServer = "http://127.0.0.1:9/files/";
  if (auto added = config.AddAccount("Primary Account", e2e::kSyncToken); !added) die(added.error().text());
  // The channels come in while the engine is paused, and are marked
  // checked before it goes on.
  config.Paused = true;
  if (auto saved = config.Save(); !saved) die(saved.error().text());
  return config;
}

// Waits until the channel poll has run once since `tail` was made.
void waitForQuietPoll(e2e::LogTail& tail) {
  auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    for (const std::string& line : tail.newLines()) {
      if (line.find("msg=\"no channels to check yet\"") != std::string::npos) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  die("the channel poll never came to rest");
}

}  // namespace

int main(int argc, char** argv) {
  base::ignoreBrokenPipeSignal();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int quietSeconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const fs::path root = fs::temp_directory_path() / fmt::format("engine_idle-{}", ::getpid());
  auto folders = need(e2e::RunFolders::under(root), "folders");
  Peers peers;
  fakes::FakeYtDlp ytdlp(folders.ytdlp);
  // Every channel's tabs list nothing new.
  ytdlp.add({.match = {{"has", {"--get-id"}}}, .steps = {fakes::outRaw("")}});
  desktopapp::Config config = savedConfig(peers);
  auto logger = need(e2e::programLogger(folders.appDir), "log");
  auto engine = need(e2e::RunningEngine::start(config, {.appDir = folders.appDir,
                                                        .ytdlp = ytdlp.executable(),
                                                        .youtubeWebHost = peers.youtube.webHost(),
                                                        .logger = logger,
                                                        .appVersion = e2e::programVersion()}),
                     "engine");
  auto imported = need(engine->library().AddRemoteChannels(e2e::kSyncToken), "account import");
  if (imported.size() != kChannels) die(fmt::format("{} channels imported", imported.size()));
  auto marked = engine->database()->ExecContext(base::Context::background(),
                                                "UPDATE channels SET last_checked_at = CURRENT_TIMESTAMP, "
                                                "force_check = false, initial_fetch_complete = 1",
                                                {});
  if (!marked) die("mark channels checked: " + marked.error().text());

  // The first poll after the start checks every channel once, whatever its
  // last check; the minute starts after the poll that follows it.
  e2e::LogTail tail(folders.appDir / "zentrisync.log");
  engine->library().ResumeProcessing();
  engine->library().TriggerChannelCheck();
  waitForQuietPoll(tail);
  engine->library().TriggerChannelCheck();
  waitForQuietPoll(tail);

  std::printf("quiet from now for %d s\n", quietSeconds);
  const size_t runsBefore = ytdlp.invocations().size();
  const double cpuBefore = cpuSeconds();
  const auto wallBefore = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(quietSeconds));
  const double cpu = cpuSeconds() - cpuBefore;
  const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
  const long peakKiB = peakResidentKiB();
  const size_t ytdlpRuns = ytdlp.invocations().size() - runsBefore;
  const std::vector<std::string> logged = tail.newLines();
  if (std::getenv("ZS_IDLE_SHOW_LOG") != nullptr) {
    for (const std::string& line : logged) std::fprintf(stderr, "%s\n", line.c_str());
  }
  engine->shutdown();
  std::error_code ec;
  fs::remove_all(root, ec);

  std::printf("%d channels, nothing due, %.1f s quiet: CPU %.4f s, %zu yt-dlp runs in it\n", kChannels, wall,
              cpu, ytdlpRuns);
  std::printf("peak resident memory %.1f MB (target under 40 MB)\n", static_cast<double>(peakKiB) / 1024);
  std::printf("cpu share %.5f (target at most 0.002)\n", cpu / wall);
  std::printf("ratio %.5f\n", cpu / wall);
  return 0;
}
