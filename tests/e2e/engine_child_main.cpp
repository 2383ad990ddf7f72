// The engine as the desktop program runs it, in a process of its own, for
// the runs that kill it: it finds its application folder and settings
// where the program finds them (under the XDG_CONFIG_HOME it inherits),
// logs into the program's log file, starts the engine as the core does,
// imports the account's channels as the setup and the channel refresh do,
// and runs until SIGTERM, when it shuts down as the program shuts down.
//
// Usage: e2e_engine_child <run root> <yt-dlp> <YouTube web host> <clock factor>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/broken_pipe_signal.h"
#include "desktopapp/config_file.h"
#include "e2e/engine_start.h"
#include "e2e/run_setup.h"
#include "e2e/scripted_channel.h"
#include "support/fast_clock.h"

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "e2e_engine_child: %s\n", what.c_str());
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  base::ignoreBrokenPipeSignal();
  if (argc != 5) return fail("usage: e2e_engine_child <run root> <yt-dlp> <YouTube web host> <clock factor>");
  // Only the main thread takes the stop signal: it is blocked before any
  // thread starts, and every thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto folders = e2e::RunFolders::under(argv[1]);
  if (!folders) return fail(folders.error().text());
  auto logger = e2e::programLogger(folders->appDir);
  if (!logger) return fail(logger.error().text());
  auto config = desktopapp::LoadConfigReadOnly();
  if (!config) return fail("settings: " + config.error().text());
  testing_support::FastClock clock(std::atof(argv[4]));

  auto engine = e2e::RunningEngine::start(*config, {.appDir = folders->appDir,
                                                    .ytdlp = argv[2],
                                                    .youtubeWebHost = argv[3],
                                                    .clock = &clock,
                                                    .logger = *logger,
                                                    .appVersion = e2e::programVersion()});
  if (!engine) return fail(engine.error().text());
  if (auto imported = (*engine)->library().AddRemoteChannels(e2e::kSyncToken); !imported) {
    logger->warn("e2e: account import failed", {{"err", imported.error()}});
  }

  int received = 0;
  sigwait(&stopSignals, &received);
  logger->info("e2e: stopping", {{"signal", received}});
  (*engine)->shutdown();
  return 0;
}
