// The engine started as the desktop core starts it once the settings are
// known: the database at its address in the application folder, opened
// and migrated; the downloader with the quality's format selector, the
// cookies browser and no downloader-wide limit; the engine with its
// thirteen options in the core's order; the cut-off date, the bandwidth
// limits and the pause; one housekeeping; then the four loops, each with a
// task that reads its error queue to the end and drops what it reads.
//
// What the core would take from elsewhere comes in the environment: the
// yt-dlp to run (the fake one), where YouTube's pages are, the clock, the
// logger and the progress callbacks.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/log/logger.h"
#include "desktopapp/config.h"
#include "downloader/downloader.h"
#include "library/db/database.h"
#include "library/engine/library.h"

namespace e2e {

struct EngineEnvironment {
  std::filesystem::path appDir;
  std::filesystem::path ytdlp;
  std::string youtubeWebHost;
  base::Clock* clock = nullptr;  // the real clock when none
  base::log::Logger logger;
  std::string appVersion;
  library::DownloadProgressCallback onDownloadProgress{};
  library::UploadProgressCallback onUploadProgress{};
  // Only the channel poll runs, as in the discovery-only start.
  bool frozen = false;
};

// "zentrisync.sqlite" in the application folder with the program's pragmas.
std::string databaseAddress(const std::filesystem::path& appDir);
// A handle of its own on that store, for looking at what a run left.
[[nodiscard]] base::Result<std::shared_ptr<db::Database>> openStore(const std::filesystem::path& appDir);

class RunningEngine {
 public:
  // Fails as the core's start fails ("failed to open database: %w",
  // "failed to initialize downloader: %w", "failed to initialize library:
  // %w", "housekeeping error: %w"); nothing is left running then.
  [[nodiscard]] static base::Result<std::unique_ptr<RunningEngine>> start(const desktopapp::Config& config,
                                                                          EngineEnvironment env);
  ~RunningEngine();
  RunningEngine(const RunningEngine&) = delete;
  RunningEngine& operator=(const RunningEngine&) = delete;

  library::Library& library() const { return *library_; }
  const std::shared_ptr<db::Database>& database() const { return db_; }

  // The core's shutdown: the engine stopped, its loops' readers joined,
  // its threads joined, the database closed. Safe to call twice.
  void shutdown();

 private:
  RunningEngine() = default;
  [[nodiscard]] base::Status build(const desktopapp::Config& config, const EngineEnvironment& env);
  void startLoops(bool frozen, const base::log::Logger& log);
  void drain(library::ErrorQueuePtr queue, const char* loop, const base::log::Logger& log);

  std::shared_ptr<db::Database> db_;
  std::shared_ptr<downloader::Downloader> downloader_;
  std::shared_ptr<library::Library> library_;
  std::vector<std::jthread> readers_;  // last: they read the engine's queues
};

}  // namespace e2e
