// The yt-dlp executable the program runs, managed in the application
// folder: written from the carried copy when none is installed, updated
// from yt-dlp's release feeds (stable, and optionally the nightly builds),
// verified against the release's SHA-256 list, staged beside the installed
// copy and swapped in when asked.
//
// One Updater per process. All its operations may be called from any
// thread; network transfers, file work and the version query run outside
// its lock, so status reads answer at once during a long download. At most
// one download runs at a time. The caller keeps yt-dlp from running while
// it installs (the engine is paused and drained first).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "assets/carried.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/http/client.h"
#include "base/http/shared_client.h"
#include "base/log/default_logger.h"
#include "base/log/logger.h"
#include "ytdlpupdate/checksums.h"
#include "ytdlpupdate/release.h"
#include "ytdlpupdate/release_feed.h"
#include "ytdlpupdate/state.h"

namespace ytdlpupdate {

// Bytes done and bytes expected (0 when not known) of a download.
using ProgressCallback = std::function<void(int64_t done, int64_t total)>;

// Moves a finished file over its target in one step.
using RenameFunction =
    std::function<base::Status(const std::filesystem::path& from, const std::filesystem::path& to)>;

base::Status renameFile(const std::filesystem::path& from, const std::filesystem::path& to);

struct UpdaterOptions {
  // Scheme and host of the release-feed API, without a trailing "/".
  std::string releaseApiBase{kDefaultReleaseApiBase};
  http::Client client = http::sharedClient();
  base::Clock* clock = &base::realClock();
  base::log::Logger logger = base::log::defaultLogger();
  // Lets downloads come over plain http from loopback hosts, where tests
  // serve their fakes; never set in the program.
  bool allowLoopbackHttp = false;
  RenameFunction rename = renameFile;
};

class Updater {
 public:
  // `embeddedBinary` is the carried yt-dlp executable
  // (assets::YtDlpExecutable()); it must outlive the Updater. Never fails: a
  // staged update found in the folder makes the state "ready".
  Updater(std::filesystem::path dataDir, assets::CarriedBytes embeddedBinary, UpdaterOptions options = {});
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // The installed executable, written from the carried copy when missing.
  // The first call in the process installs a staged update first.
  [[nodiscard]] base::Result<std::filesystem::path> BinaryPath();

  // The cached version, else what the executable says; "unknown" on failure.
  std::string GetCurrentVersion();
  // Takes a remembered version when none (or "unknown") is known.
  void SeedCurrentVersion(std::string_view version);
  // A real change forgets the release, the staged file and the state.
  void SetIncludeNightly(bool include);

  [[nodiscard]] base::Result<Release> CheckForUpdate(const base::Context& ctx);
  // Downloads, verifies and stages the chosen release's executable.
  [[nodiscard]] base::Status DownloadUpdate(const base::Context& ctx, ProgressCallback progress = {});
  // Replaces the installed executable with the staged one.
  [[nodiscard]] base::Status InstallUpdate();

  bool HasStagedUpdate() const;
  // Forgets the release and the state and deletes the staged file.
  [[nodiscard]] base::Status ClearCache();
  UpdaterStatus GetStatus();

  std::filesystem::path managedBinaryPath() const;
  std::filesystem::path stagedBinaryPath() const;

 private:
  struct Snapshot;

  void setState(State state, std::string error = {});
  // Records the error as the state "error" and gives it back.
  base::Error failWith(base::Error err);
  void reportProgress(int64_t done, int64_t total, const ProgressCallback& callback);
  void forgetStaged(const std::filesystem::path& staged);
  [[nodiscard]] base::Result<Checksums> fetchReleaseChecksums(const base::Context& ctx,
                                                              const Release& release);
  [[nodiscard]] base::Status downloadAndStage(const base::Context& ctx, const Release& release,
                                              const ProgressCallback& progress);
  [[nodiscard]] base::Status installStaged(const std::filesystem::path& staged, const std::string& tag);
  [[nodiscard]] base::Result<std::filesystem::path> writeCarriedCopy();
  std::string queryVersion();

  const std::filesystem::path dataDir_;
  const assets::CarriedBytes embeddedBinary_;
  const UpdaterOptions options_;
  // The feeds, checksum lists and downloads, with the feeds' time-outs.
  http::Client client_;
  base::log::Logger log_;

  mutable std::shared_mutex mu_;
  std::string currentVersion_;
  std::optional<Release> latestRelease_;
  base::TimePoint lastChecked_{};
  bool checked_ = false;
  State state_ = State::idle;
  std::string stateError_;
  int downloadProgress_ = 0;
  int64_t downloadedBytes_ = 0;
  int64_t downloadTotal_ = 0;
  std::filesystem::path stagedPath_;
  bool includeNightly_ = false;
  bool downloadUnderWay_ = false;

  std::once_flag startupInstall_;
};

}  // namespace ytdlpupdate
