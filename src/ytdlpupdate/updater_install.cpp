// Installing the staged update and writing the carried copy.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/strings.h"
#include "base/system_error.h"
#include "platform/verified_write.h"
#include "ytdlpupdate/platform_asset.h"
#include "ytdlpupdate/staging.h"
#include "ytdlpupdate/updater.h"
#include "ytdlpupdate/version.h"

namespace ytdlpupdate {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// The waits grow by 250 ms per failure: 250 ms, 500 ms and so on, up to 2 s from the eighth on.
// The first eight add up to 9 s and later ones to 2 s each, so if the renames take no time the
// twentieth failure, at about 31 s, is the first past the window and ends the attempts.
constexpr base::Duration kInstallRetryWindow = 30s;
constexpr base::Duration kRetryStep = 250ms;
constexpr base::Duration kMaxRetryWait = 2s;

constexpr std::string_view kStillInUse =
    "yt-dlp is still in use by another process; update will retry automatically";

// A file that another process holds: the rename may work a moment later.
// The texts are those Windows gives; Linux says so with its error codes.
bool isFileBusyError(const base::Error& err) {
  if (const base::Errno* code = base::as<base::Errno>(err);
      code && (code->code == ETXTBSY || code->code == EBUSY)) {
    return true;
  }
  // Lower-cased so that the comparison doesn't depend on how the system capitalises its messages.
  std::string text = base::toLowerAscii(err.text());
  return text.find("used by another process") != text.npos || text.find("sharing violation") != text.npos ||
         text.find("access is denied") != text.npos;
}

}  // namespace

// Clears the path only if it is still the one the caller worked with.
void Updater::forgetStaged(const fs::path& staged) {
  std::unique_lock lock(mu_);
  if (stagedPath_ == staged) stagedPath_.clear();
}

// Copies the path and the tag under the lock and installs without it, since the retries can last
// half a minute. The tag is empty when no check has chosen a release in this process, as with an
// update staged by an earlier run.
base::Status Updater::InstallUpdate() {
  fs::path staged;
  std::string tag;
  {
    std::shared_lock lock(mu_);
    staged = stagedPath_;
    if (latestRelease_) tag = latestRelease_->TagName;
  }
  if (staged.empty()) return base::fail("no update staged for installation");
  struct stat info {};
  if (::stat(staged.c_str(), &info) != 0) {
    base::Error missing = base::systemError("stat " + staged.string(), errno);
    // Forgotten so that the next DownloadUpdate fetches the file again and doesn't report it as
    // ready.
    forgetStaged(staged);
    return base::fail(base::wrap(missing, "staged update file not found"));
  }
  return installStaged(staged, tag);
}

base::Status Updater::installStaged(const fs::path& staged, const std::string& tag) {
  auto failInstall = [this](const base::Error& err) {
    setState(State::error, err.text());
    return base::fail(base::wrap(err, "failed to install update"));
  };
  // The file has waited on disk since it was verified; only the bytes that
  // matched the release's checksum may ever run.
  if (base::Status verified = verifyStaged(staged); !verified) {
    // A wrong digest or an unreadable record makes the file useless, so it is deleted. An error
    // while reading the staged file itself doesn't show that it is bad, so the file stays for
    // another attempt.
    if (base::is(verified.error(), ErrSecurityCheckFailed)) {
      removeStaged(staged);
      forgetStaged(staged);
    }
    return failInstall(verified.error());
  }

  const fs::path installed = managedBinaryPath();
  base::Clock& clock = *options_.clock;
  const base::TimePoint deadline = clock.now() + kInstallRetryWindow;
  for (int attempt = 0;;) {
    // A rename replaces the installed copy in one step: a process that
    // starts yt-dlp meanwhile runs either the old file or the new one.
    base::Status moved = options_.rename(staged, installed);
    if (moved) break;
    // Other rename errors end the install at once, as waiting would not cure them.
    if (!isFileBusyError(moved.error())) return failInstall(moved.error());
    ++attempt;
    if (clock.now() > deadline) {
      log_.warn("yt-dlp install still file-locked after retries",
                {{"attempt", attempt}, {"err", moved.error()}});
      // The staged file and its record are kept, so a later InstallUpdate can try again.
      return base::fail(failWith(base::Error(std::string(kStillInUse))));
    }
    log_.warn("yt-dlp install blocked by file lock; retrying",
              {{"attempt", attempt}, {"err", moved.error()}});
    (void)clock.sleep(base::Context::background(),
                      std::min<base::Duration>(kRetryStep * attempt, kMaxRetryWait));
  }
  // Only logged: the new executable is already in place, and reporting a failure would make
  // callers think the old one still runs.
  if (auto synced = syncFolder(dataDir_); !synced) {
    log_.warn("failed to sync the yt-dlp folder after install", {{"err", synced.error()}});
  }
  ::unlink(digestRecordPath(staged).c_str());

  {
    std::unique_lock lock(mu_);
    if (stagedPath_ == staged) stagedPath_.clear();
    // With an empty tag the cached version becomes empty too, and the next GetCurrentVersion asks
    // the new executable.
    currentVersion_ = withoutLeadingV(tag);
    state_ = State::upToDate;
    stateError_.clear();
  }
  log_.info("yt-dlp update installed", {{"path", installed}});
  return base::ok();
}

base::Result<fs::path> Updater::BinaryPath() {
  // Threads that arrive during the first call wait until the install has ended, so none gets the
  // path before the swap. A failed install is logged and not tried again here; the copy already
  // installed, or else the carried one, is used.
  std::call_once(startupInstall_, [this] {
    if (!HasStagedUpdate()) return;
    if (base::Status installed = InstallUpdate(); !installed) {
      log_.warn("failed to install staged yt-dlp update on startup", {{"err", installed.error()}});
    }
  });
  fs::path installed = managedBinaryPath();
  // Any regular file under the installed name is accepted, so the carried copy never replaces an
  // updated one.
  if (isRegularFile(installed)) return installed;
  return writeCarriedCopy();
}

base::Result<fs::path> Updater::writeCarriedCopy() {
  // Checked first, so that an empty carried copy never becomes an empty executable.
  if (embeddedBinary_.empty()) return base::fail("no embedded yt-dlp binary available");
  fs::path installed = managedBinaryPath();
  log_.info("extracting embedded yt-dlp binary", {{"path", installed}});
  if (auto created = createFolder(dataDir_); !created) {
    return base::fail(base::wrap(created.error(), "failed to create data directory"));
  }
  if (auto written =
          platform::writeExecutableVerified(installed, embeddedBinary_, 0755, platform::Placement::Replace);
      !written) {
    return base::fail(base::wrap(written.error(), "failed to write yt-dlp binary"));
  }
  return installed;
}

}  // namespace ytdlpupdate
