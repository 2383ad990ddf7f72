/*
 * Keeps the update's state and answers questions about it: which version is installed, which
 * release the feeds offer and how far an update has come. CheckForUpdate stores the release that
 * DownloadUpdate later fetches, and GetStatus combines it with the installed version. The fields
 * below mu_ are shared by all threads; methods copy or change them in short locked blocks and do
 * network, file and process work between those. Since mu_ is not recursive, setState, failWith and
 * GetCurrentVersion must be called without holding it.
 */
#include "ytdlpupdate/updater.h"

#include <cerrno>
#include <cstdio>

#include "base/proc/run.h"
#include "base/strings.h"
#include "base/system_error.h"
#include "base/time_text.h"
#include "ytdlpupdate/platform_asset.h"
#include "ytdlpupdate/staging.h"
#include "ytdlpupdate/version.h"

namespace ytdlpupdate {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// A version query that takes longer than this is not going to answer.
constexpr base::Duration kVersionQueryTimeout = 60s;

// Starts from the given client's own options and changes only the time-outs. A transfer is given
// up when it stays below 1 byte per second for 60 seconds, so a slow but moving download goes on.
http::ClientOptions feedClientOptions(const http::Client& client) {
  http::ClientOptions options = client.options();
  options.connectTimeout = 30s;
  // A peer that sends nothing for a minute is not going to.
  options.lowSpeedBytesPerSecond = 1;
  options.lowSpeedTime = 60s;
  return options;
}

}  // namespace

base::Status renameFile(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return base::fail(base::systemError("rename " + from.string() + " " + to.string(), errno));
  }
  return base::ok();
}

// client_ and log_ are built from options_, not from the parameter, which has been moved from by
// then. This relies on options_ being declared before them in the class.
Updater::Updater(fs::path dataDir, assets::CarriedBytes embeddedBinary, UpdaterOptions options)
    : dataDir_(std::move(dataDir)),
      embeddedBinary_(embeddedBinary),
      options_(std::move(options)),
      client_(options_.client.withOptions(feedClientOptions(options_.client))),
      log_(options_.logger) {
  // A download or copy that a killed process left half done is never used.
  removeLeftoverTempFiles(dataDir_, kInstalledName);
  fs::path staged = stagedBinaryPath();
  // Only the file's presence counts here; its bytes are checked against the digest record when it
  // is installed.
  if (isRegularFile(staged)) {
    stagedPath_ = staged;
    state_ = State::ready;
  }
}

Updater::~Updater() = default;

fs::path Updater::managedBinaryPath() const { return dataDir_ / kInstalledName; }
fs::path Updater::stagedBinaryPath() const { return dataDir_ / kStagedName; }

// Leaving out `error` clears the text of an earlier failure.
void Updater::setState(State state, std::string error) {
  std::unique_lock lock(mu_);
  state_ = state;
  stateError_ = std::move(error);
}

base::Error Updater::failWith(base::Error err) {
  setState(State::error, err.text());
  return err;
}

std::string Updater::GetCurrentVersion() {
  {
    std::shared_lock lock(mu_);
    if (!currentVersion_.empty()) return currentVersion_;
  }
  return queryVersion();
}

// Runs the executable, which BinaryPath may first have to install or write. Failures return
// "unknown" without storing it, so the next call tries again. Two threads that find no cached
// version may both run the query.
std::string Updater::queryVersion() {
  base::Result<fs::path> path = BinaryPath();
  if (!path) return "unknown";
  auto [ctx, cancel] = base::withTimeout(base::Context::background(), kVersionQueryTimeout, *options_.clock);
  proc::Options run;
  run.program = *path;
  run.args = {"--version"};
  proc::RunOutput output = proc::run(ctx, std::move(run));
  cancel();
  if (!output.status) return "unknown";
  std::string version(base::trimSpace(output.standardOutput));
  std::unique_lock lock(mu_);
  currentVersion_ = version;
  return version;
}

void Updater::SeedCurrentVersion(std::string_view version) {
  std::string_view seed = base::trimSpace(withoutLeadingV(version));
  if (seed.empty() || seed == "unknown") return;
  std::unique_lock lock(mu_);
  // A version already known wins over the remembered one, which may be older than the installed
  // file.
  if (currentVersion_.empty() || currentVersion_ == "unknown") currentVersion_ = seed;
}

void Updater::SetIncludeNightly(bool include) {
  fs::path staged;
  {
    std::unique_lock lock(mu_);
    if (includeNightly_ == include) return;
    includeNightly_ = include;
    latestRelease_.reset();
    // The path is taken out under the lock and the file deleted after it, so no thread that looks
    // later finds the path of a deleted file.
    staged = std::exchange(stagedPath_, {});
    state_ = State::idle;
    stateError_.clear();
    checked_ = false;
    lastChecked_ = {};
    downloadProgress_ = 0;
    downloadedBytes_ = 0;
    downloadTotal_ = 0;
  }
  if (!staged.empty()) removeStaged(staged);
}

base::Result<Release> Updater::CheckForUpdate(const base::Context& ctx) {
  setState(State::checking);
  base::Result<Release> stable =
      fetchLatestRelease(client_, ctx, options_.releaseApiBase + std::string(kStableFeedPath));
  // Without the stable release the check fails, even when nightly builds are wanted; the release
  // of an earlier check stays stored. A nightly failure, in contrast, is only logged.
  if (!stable) return base::fail(failWith(stable.error()));

  Release chosen = std::move(*stable);
  bool includeNightly = false;
  {
    std::shared_lock lock(mu_);
    includeNightly = includeNightly_;
  }
  if (includeNightly) {
    base::Result<Release> nightly =
        fetchLatestRelease(client_, ctx, options_.releaseApiBase + std::string(kNightlyFeedPath));
    if (!nightly) {
      log_.warn("yt-dlp nightly check failed, falling back to stable", {{"err", nightly.error()}});
    } else if (isNewerVersion(nightly->TagName, chosen.TagName)) {
      log_.info("yt-dlp nightly is newer than stable",
                {{"nightly", nightly->TagName}, {"stable", chosen.TagName}});
      chosen = std::move(*nightly);
    }
  }
  {
    // Stored before the installed version is asked for, since that query takes the lock itself and
    // may last up to a minute.
    std::unique_lock lock(mu_);
    latestRelease_ = chosen;
    lastChecked_ = options_.clock->now();
    checked_ = true;
  }

  std::string current = GetCurrentVersion();
  if (!isNewerVersion(chosen.TagName, current)) {
    setState(State::upToDate);
  } else {
    // A staged file keeps the state at "ready", so a repeated check does not ask for the same
    // download again.
    setState(HasStagedUpdate() ? State::ready : State::available);
  }
  return chosen;
}

bool Updater::HasStagedUpdate() const {
  std::shared_lock lock(mu_);
  return !stagedPath_.empty();
}

base::Status Updater::ClearCache() {
  fs::path staged;
  {
    // The installed version and the nightly choice are kept; only what a check or download
    // produced is dropped.
    std::unique_lock lock(mu_);
    latestRelease_.reset();
    checked_ = false;
    lastChecked_ = {};
    state_ = State::idle;
    stateError_.clear();
    downloadProgress_ = 0;
    downloadedBytes_ = 0;
    downloadTotal_ = 0;
    staged = std::exchange(stagedPath_, {});
  }
  if (!staged.empty()) removeStaged(staged);
  return base::ok();
}

UpdaterStatus Updater::GetStatus() {
  UpdaterStatus status;
  std::string latestTag;
  {
    std::shared_lock lock(mu_);
    status.CurrentVersion = currentVersion_;
    if (latestRelease_) latestTag = latestRelease_->TagName;
    status.State = stateName(state_);
    status.Error = stateError_;
    if (checked_) status.LastChecked = base::formatRfc3339Local(lastChecked_);
    status.DownloadProgress = downloadProgress_;
    status.DownloadedBytes = downloadedBytes_;
    status.TotalBytes = downloadTotal_;
  }
  // Done after the lock is released, because with no cached version this runs the executable.
  if (status.CurrentVersion.empty()) status.CurrentVersion = GetCurrentVersion();
  if (status.CurrentVersion.empty()) status.CurrentVersion = "unknown";
  if (!latestTag.empty()) {
    status.LatestVersion = withoutLeadingV(latestTag);
    // Worked out from the two versions and not from the state, so it can be true while the update
    // is downloading or staged.
    status.UpdateAvailable = isNewerVersion(latestTag, status.CurrentVersion);
  }
  return status;
}

}  // namespace ytdlpupdate
