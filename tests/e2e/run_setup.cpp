/*
 * Prepares a run and watches it to its end. The folders come first, since finding them also sets
 * the environment through which the application folder is found; the settings are then filled from
 * peers that are already running, and the log is opened in that folder. While the engine works,
 * its callbacks fill a ProgressRecord under a lock, and waitUntilSettled() polls the status counts
 * in the database. The log tail and the described counts serve to explain a run that failed.
 */
#include "e2e/run_setup.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <deque>
#include <fstream>
#include <iostream>
#include <thread>

#include "base/log/default_logger.h"
#include "base/log/text_handler.h"
#include "desktopapp/app_paths.h"
#include "desktopapp/rotating_writer.h"
#include "library/db/video_status.h"
#include "updater/build_info.h"

namespace e2e {

base::Result<RunFolders> RunFolders::under(const std::filesystem::path& root) {
  RunFolders f;
  f.root = root;
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  // Must follow the setenv above: asked earlier, it would answer with the folder of the user who
  // runs the tests. The variable stays set for the rest of the process.
  auto app = desktopapp::AppDir();
  if (!app) return base::fail(app.error());
  f.appDir = *app;
  auto downloads = desktopapp::defaultDownloadsDir();
  if (!downloads) return base::fail(downloads.error());
  f.downloads = *downloads;
  f.tusStore = root / "tus-store";
  f.ytdlp = root / "ytdlp";
  f.scratch = root / "scratch";
  std::error_code ec;
  for (const auto& folder : {f.tusStore, f.ytdlp, f.scratch}) std::filesystem::create_directories(folder, ec);
  if (ec) return base::fail("cannot make the run's folders: " + ec.message());
  return f;
}

base::Result<desktopapp::Config> saveRunConfig(const PlatformPeers& peers,
                                               const std::function<void(desktopapp::Config&)>& tune) {
  auto config = desktopapp::NewDefaultConfig();
  if (!config) return base::fail(config.error());
  // The addresses in the form the settings hold them, each ending in "/".
  config->IAPIServer = peers.syncApi.url("/");
  // This is the fault proxy's address when the peers were started with one, so the engine's
  // uploads pass through it without any other setting.
  config->TusServer = peers.tusEndpoint();
  config->VessorServer = peers.uploadService.url("/");
  config->ZentriSDKServer = peers.ledger.url();
  auto cutoff = base::parseRfc3339(kCutoffDate);
  if (!cutoff) return base::fail(cutoff.error());
  config->CutoffDate = *cutoff;
  if (auto added = config->AddAccount("Primary Account", kSyncToken); !added)
    return base::fail(added.error());
  // Runs after the defaults, addresses and account are in place and before the save, so its
  // changes win and reach the file.
  if (tune) tune(*config);
  if (auto saved = config->Save(); !saved) return base::fail(saved.error());
  return config;
}

base::Result<base::log::Logger> programLogger(const std::filesystem::path& appDir) {
  auto writer = desktopapp::RotatingWriter::open(appDir / desktopapp::kLogFileName);
  if (!writer) return base::fail(writer.error());
  base::log::Logger logger(std::make_shared<base::log::TextHandler>(*writer, base::log::Level::debug));
  // As the program's logging set-up does: what logs through the process's
  // logger (the platform clients) goes to the same file.
  base::log::setDefaultLogger(logger);
  return logger;
}

void printLogTail(const std::filesystem::path& appDir, size_t lines) {
  std::ifstream in(appDir / desktopapp::kLogFileName);
  std::deque<std::string> tail;
  for (std::string line; std::getline(in, line);) {
    tail.push_back(std::move(line));
    // Keeps a sliding window while reading: with `lines` 2 and a log of a, b, c, the window ends
    // as b, c. Memory stays bounded by `lines`, however long the log is.
    if (tail.size() > lines) tail.pop_front();
  }
  // ZS_E2E_KEEP_LOG names a file to keep the whole log of a failed run in.
  if (const char* keep = std::getenv("ZS_E2E_KEEP_LOG"); keep != nullptr && *keep != '\0') {
    // The error code keeps a failed copy from throwing, so the tail is printed either way.
    std::error_code ec;
    std::filesystem::copy_file(appDir / desktopapp::kLogFileName, keep,
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
  std::cerr << "---- last " << tail.size() << " lines of the program's log\n";
  for (const std::string& line : tail) std::cerr << line << "\n";
}

std::string programVersion() { return updater::thisBuild().Version; }

library::DownloadProgressCallback ProgressRecord::downloads() {
  // The callback holds a pointer to this record, so the record must outlive whatever may still
  // call it. The lock lets a test read events while more arrive.
  return [this](const library::DownloadProgressEvent& e) {
    std::lock_guard lock(mu_);
    downloads_.push_back(e);
  };
}

library::UploadProgressCallback ProgressRecord::uploads() {
  return [this](const library::UploadProgressEvent& e) {
    std::lock_guard lock(mu_);
    uploads_.push_back(e);
  };
}

std::vector<library::DownloadProgressEvent> ProgressRecord::downloadEvents(
    const std::string& youtubeID) const {
  // Copies the matching events under the lock; the caller gets a snapshot that later events don't
  // change.
  std::lock_guard lock(mu_);
  std::vector<library::DownloadProgressEvent> out;
  for (const auto& e : downloads_) {
    if (e.YoutubeID == youtubeID) out.push_back(e);
  }
  return out;
}

std::vector<library::UploadProgressEvent> ProgressRecord::uploadEvents(const std::string& youtubeID) const {
  std::lock_guard lock(mu_);
  std::vector<library::UploadProgressEvent> out;
  for (const auto& e : uploads_) {
    if (e.YoutubeID == youtubeID) out.push_back(e);
  }
  return out;
}

std::map<int64_t, int> statusCounts(db::Database& database) {
  std::map<int64_t, int> counts;
  auto rows = database.QueryContext(base::Context::background(),
                                    "SELECT status_id, COUNT(*) FROM videos GROUP BY status_id", {});
  // A failed query gives an empty map, and a failed row ends the loop below with the counts so
  // far. waitUntilSettled() compares the total with the expected number, so a short count reads as
  // "not yet" and is tried again.
  if (!rows) return counts;
  for (;;) {
    auto more = rows->next();
    if (!more || !*more) break;
    int64_t status = 0;
    int64_t count = 0;
    rows->columns().read(status, count);
    counts[status] = static_cast<int>(count);
  }
  return counts;
}

bool waitUntilSettled(db::Database& database, const ScriptedChannel& channel,
                      std::chrono::milliseconds timeout) {
  // The steady clock keeps the timeout right when the system time is changed during a run.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::map<int64_t, int> counts = statusCounts(database);
    int settled = 0;
    int all = 0;
    for (const auto& [status, count] : counts) {
      all += count;
      if (status == db::kStatusUploaded || status == db::kStatusRejected ||
          status == db::kStatusMetadataFailed || status == db::kStatusDownloadFailed ||
          status == db::kStatusUploadFailed) {
        settled += count;
      }
    }
    // Both conditions are needed. The default channel queues 48 videos: 40 in the store, all
    // settled, is not the end, because 8 have yet to be queued.
    if (all == static_cast<int>(channel.queuedCount()) && settled == all) return true;
    // Tested after the counts, so even a timeout of zero looks at the store once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string describeCounts(const std::map<int64_t, int>& counts) {
  std::string text;
  // Counts of {25: 3, 35: 45} become "25: 3, 35: 45", in rising order of status.
  for (const auto& [status, count] : counts)
    text += fmt::format("{}{}: {}", text.empty() ? "" : ", ", status, count);
  return text.empty() ? "no videos" : text;
}

}  // namespace e2e
