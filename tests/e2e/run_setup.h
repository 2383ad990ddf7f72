// The pieces every end-to-end run is made of: its folders (the
// application folder found the way the program finds it, the downloads
// folder inside it, the tus server's store and the fake yt-dlp beside it),
// its settings file, the program's log file, a record of the progress
// events and the wait for the pipeline to come to rest.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/log/logger.h"
#include "desktopapp/config.h"
#include "e2e/platform_peers.h"
#include "e2e/scripted_channel.h"
#include "library/db/database.h"
#include "library/engine/progress_events.h"

namespace e2e {

struct RunFolders {
  std::filesystem::path root;
  std::filesystem::path appDir;     // $XDG_CONFIG_HOME/Zentrisync
  std::filesystem::path downloads;  // "downloads" in the application folder
  std::filesystem::path tusStore;
  std::filesystem::path ytdlp;  // the fake yt-dlp's folder
  std::filesystem::path scratch;

  // Points XDG_CONFIG_HOME of this process under `root` (the program finds
  // its application folder there, and so does a child started from here)
  // and makes the folders.
  [[nodiscard]] static base::Result<RunFolders> under(const std::filesystem::path& root);
};

// The settings of a first run, saved as the settings file: the defaults of
// a new installation, the peers' addresses, the account of the sync token
// and the cut-off date; `tune` may change more before the save.
[[nodiscard]] base::Result<desktopapp::Config> saveRunConfig(
    const PlatformPeers& peers, const std::function<void(desktopapp::Config&)>& tune = nullptr);

// The program's logger: text lines from debug up into "zentrisync.log" of
// the application folder, rotated as the program rotates it; it becomes the
// process's logger too, as in the program.
[[nodiscard]] base::Result<base::log::Logger> programLogger(const std::filesystem::path& appDir);

// Writes the last `lines` lines of the program's log to standard error,
// to tell what a failed run was doing.
void printLogTail(const std::filesystem::path& appDir, size_t lines);

// The engine's version as the program reports it.
std::string programVersion();

// Every progress event the engine sent, in the order they came.
class ProgressRecord {
 public:
  library::DownloadProgressCallback downloads();
  library::UploadProgressCallback uploads();

  std::vector<library::DownloadProgressEvent> downloadEvents(const std::string& youtubeID) const;
  std::vector<library::UploadProgressEvent> uploadEvents(const std::string& youtubeID) const;

 private:
  mutable std::mutex mu_;
  std::vector<library::DownloadProgressEvent> downloads_;
  std::vector<library::UploadProgressEvent> uploads_;
};

// How many of the channel's videos are in each status.
std::map<int64_t, int> statusCounts(db::Database& database);
// True once every video of the channel is in the store and in a status no
// stage moves it out of (uploaded, skipped or failed); false after `timeout`.
bool waitUntilSettled(db::Database& database, const ScriptedChannel& channel,
                      std::chrono::milliseconds timeout);
std::string describeCounts(const std::map<int64_t, int>& counts);

}  // namespace e2e
