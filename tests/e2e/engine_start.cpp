/*
 * Assembles an engine from saved settings for a test and takes it apart again.
 * RunningEngine::start has build() open the database, make the downloader and put the library on
 * top of both; then startLoops() starts the processing loops, each with a thread that reads its
 * error queue. A failed build is shut down before its error is returned, so shutdown() has to cope
 * with a half-built engine. openStore() reaches the same database file by the same address, for a
 * caller beside the engine.
 */
#include "e2e/engine_start.h"

#include "downloader/format_filter.h"
#include "library/dedup/zentri_client.h"
#include "migrations/embedded.h"
#include "migrator/connect.h"

namespace e2e {
namespace {

// The engine and the test's store open the file at the same time. WAL lets one read while the
// other writes, and the busy timeout makes a locked connection wait up to 30 s before it fails.
constexpr std::string_view kDatabasePragmas =
    "?_pragma=journal_mode(WAL)&_pragma=busy_timeout(30000)&_pragma=synchronous(NORMAL)&_pragma=temp_store("
    "MEMORY)";

// Any other quality, the empty one included, gets the 1080p selector.
std::string_view formatSelectorFor(const std::string& quality) {
  if (quality == "480p") return downloader::FormatFilter480p;
  if (quality == "720p") return downloader::FormatFilter720p;
  return downloader::FormatFilter1080p;
}

// A mode other than the separate one, even an unknown or empty value, counts as dynamic.
library::ConcurrencySettings concurrencyOf(const desktopapp::Config& config) {
  library::ConcurrencySettings settings{
      .Mode = config.ConcurrencyMode == library::kConcurrencySeparate
                  ? std::string(library::kConcurrencySeparate)
                  : std::string(library::kConcurrencyDynamic),
      .Downloads = static_cast<int>(config.DownloadsConcurrency),
      .Uploads = static_cast<int>(config.UploadsConcurrency),
      .MaxTotal = static_cast<int>(config.DynamicMaxTotal),
      .ResizeIntervalSec = static_cast<int>(config.DynamicResizeInterval),
  };
  // Only the dynamic mode has its limits corrected: a MaxTotal of 1 becomes 6 while 2 stays, and
  // an interval of 0 becomes the default. In separate mode both pass through as saved.
  if (settings.Mode == library::kConcurrencyDynamic) {
    if (settings.MaxTotal < 2) settings.MaxTotal = 6;
    if (settings.ResizeIntervalSec < 1) settings.ResizeIntervalSec = library::kDefaultResizeIntervalSec;
  }
  return settings;
}

}  // namespace

std::string databaseAddress(const std::filesystem::path& appDir) {
  return (appDir / "zentrisync.sqlite").string() + std::string(kDatabasePragmas);
}

// Hands over no migrations; the engine's own connection in build() does.
base::Result<std::shared_ptr<db::Database>> openStore(const std::filesystem::path& appDir) {
  return db::Database::open(db::Database::kDriver, databaseAddress(appDir));
}

base::Result<std::unique_ptr<RunningEngine>> RunningEngine::start(const desktopapp::Config& config,
                                                                  EngineEnvironment env) {
  // build() dereferences the clock without a check, so a null one is replaced here first.
  if (env.clock == nullptr) env.clock = &base::realClock();
  std::unique_ptr<RunningEngine> engine(new RunningEngine());
  if (auto built = engine->build(config, env); !built) {
    engine->shutdown();
    return base::fail(built.error());
  }
  // The loops start only after build() has succeeded, so housekeeping and a saved pause come
  // before any of their work.
  engine->startLoops(env.frozen, env.logger);
  return engine;
}

base::Status RunningEngine::build(const desktopapp::Config& config, const EngineEnvironment& env) {
  const base::log::Logger& log = env.logger;
  migrator::ConnectionSettings settings{databaseAddress(env.appDir), "", "sqlite", ""};
  auto database = migrator::Connect(base::Context::background(), settings, &migrations::embedded(), log);
  if (!database) return base::fail(base::wrap(database.error(), "failed to open database"));
  log.info("database configured", {{"file", (env.appDir / "zentrisync.sqlite").string()}});

  // The downloader gets the same clock, logger and YouTube host as the library below, so a sped-up
  // clock applies to both.
  auto made = downloader::New(
      assets::NewBinary(env.ytdlp.string()), config.DownloadsDir,
      {downloader::WithFormatFilter(formatSelectorFor(config.VideoQuality)), downloader::WithLogger(log),
       downloader::WithClock(*env.clock), downloader::WithYouTubeWebHost(env.youtubeWebHost)});
  if (!made) return base::fail(base::wrap(made.error(), "failed to initialize downloader"));
  if (auto browser = (*made)->SetCookiesBrowser(config.CookiesBrowser); !browser) {
    return base::fail(base::wrap(browser.error(), "failed to initialize downloader"));
  }
  (*made)->SetRateLimit(0);
  log.info("downloader initialized", {{"quality", config.VideoQuality}});
  // Kept as members before the library is made: if that fails, shutdown() finds them and closes
  // the database.
  db_ = *database;
  downloader_ = *made;

  std::vector<library::LibraryOption> options{
      library::WithAppVersion(env.appVersion),
      library::WithDownloader(downloader_),
      library::WithIAPIServer(config.IAPIServer),
      library::WithTusServer(config.TusServer),
      library::WithVessorServer(config.VessorServer),
      library::WithYoutubeAPITimeout(config.YoutubeAPITimeout),
      library::WithIAPITimeout(config.IAPITimeout),
      library::WithUploadTimeout(config.UploadTimeout),
      library::WithDBTimeout(config.DBTimeout),
      library::WithDefaultSyncTabs(config.DefaultSyncTabs.empty() ? "all" : config.DefaultSyncTabs),
      library::WithConcurrency(concurrencyOf(config)),
      library::WithDownloadProgressCallback(env.onDownloadProgress),
      library::WithUploadProgressCallback(env.onUploadProgress),
      // What the core's build of the engine takes from the process (its
      // clock and logger) and its neighbours (the ledger proxy of the
      // settings, YouTube's pages).
      library::WithClock(*env.clock),
      library::WithLogger(log),
      library::WithZentriClient(library::newZentriClient(config.ZentriSDKServer, log)),
      library::WithYoutubeWebHost(env.youtubeWebHost),
  };
  auto lib = library::New(env.appDir.string(), db_, options);
  if (!lib) return base::fail(base::wrap(lib.error(), "failed to initialize library"));
  library_ = *lib;

  // A zero date means that none is set, and the library then keeps the cutoff it was made with.
  if (!base::isZero(config.CutoffDate.instant)) library_->SetCutoffDate(config.CutoffDate.instant);
  library_->SetDownloadRateLimit(config.DownloadRateLimitMBps);
  library_->SetUploadRateLimit(config.UploadRateLimitMBps);
  // Set before the loops exist, so that a paused engine does not pick up a video first.
  if (config.Paused) library_->PauseProcessing();
  if (auto kept = library_->Housekeep(); !kept)
    return base::fail(base::wrap(kept.error(), "housekeeping error"));
  return base::ok();
}

void RunningEngine::startLoops(bool frozen, const base::log::Logger& log) {
  // A frozen engine runs this loop alone: the metadata, download and upload loops are not started.
  drain(library_->ProcessChannels(), "process_channels", log);
  if (frozen) return;
  drain(library_->ProcessMetadata(), "process_metadata", log);
  drain(library_->ProcessDownloads(), "process_downloads", log);
  drain(library_->ProcessUploads(), "process_uploads", log);
}

// The thread runs until recv() comes back empty, which needs the queue closed. It shares ownership
// of the queue and copies the logger, but keeps loop as a bare pointer, so pass a string literal.
void RunningEngine::drain(library::ErrorQueuePtr queue, const char* loop, const base::log::Logger& log) {
  // The core drops what it reads; a run's log keeps it, at debug, so that a
  // failed run tells what its loops reported.
  readers_.emplace_back([queue = std::move(queue), loop, log] {
    while (auto err = queue->recv()) log.debug("e2e: loop reported", {{"loop", loop}, {"err", *err}});
  });
}

// Repeats harmlessly after an explicit shutdown(): the pointers are empty by then and no readers
// are left.
RunningEngine::~RunningEngine() { shutdown(); }

// The order matters. Stopping comes first because the readers wait for their queues to close, and
// joining them before that could block forever. The library goes next, since it was given the
// downloader and the database, and the database is closed last.
void RunningEngine::shutdown() {
  if (library_) library_->StopProcessing();
  readers_.clear();  // joins: every queue closes once its loop has ended
  if (library_) library_->Shutdown();
  library_.reset();
  downloader_.reset();
  if (db_) db_->close();
  db_.reset();
}

}  // namespace e2e
