/*
 * Sets up the downloader and guards its changeable settings. New constructs it with defaults and
 * then runs the options over it in order. The format selector, cookies browser and rate limit each
 * have their own lock and are read as copies, so a run never holds a lock while it works. The Deno
 * executable, logger, clock and web host have none, so their options must be applied before the
 * downloader is shared between threads.
 */
#include "downloader/downloader.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "base/log/default_logger.h"
#include "base/proc/run.h"
#include "base/strings.h"
#include "downloader/rate_limit.h"
#include "downloader/youtube_addresses.h"

namespace downloader {

DownloaderOption WithFormatFilter(std::string_view filter) {
  return [filter = std::string(filter)](Downloader& d) { d.SetFormatFilter(filter); };
}

DownloaderOption WithDenoRuntime(assets::Binary deno) {
  return [deno = std::move(deno)](Downloader& d) { d.denoBinary_ = deno; };
}

DownloaderOption WithLogger(base::log::Logger logger) {
  return [logger = std::move(logger)](Downloader& d) { d.logger_ = logger; };
}

DownloaderOption WithClock(base::Clock& clock) {
  // Only the address is kept, so the clock is shared with the caller and not copied.
  return [&clock](Downloader& d) { d.clock_ = &clock; };
}

DownloaderOption WithYouTubeWebHost(std::string host) {
  return [host = std::move(host)](Downloader& d) { d.webHost_ = host; };
}

base::Result<std::shared_ptr<Downloader>> New(assets::Binary ytdlp, std::string workDir,
                                              const std::vector<DownloaderOption>& options) {
  auto downloader = std::make_shared<Downloader>(std::move(ytdlp), std::move(workDir));
  for (const DownloaderOption& option : options) option(*downloader);
  // Taken after the options have run, so that the record goes to a logger given by WithLogger.
  const base::log::Logger& log = downloader->logger();
  if (const auto& deno = downloader->denoBinary()) {
    log.info("downloader initialized", {{"ytdlp_binary", downloader->binary().Path()},
                                        {"work_dir", downloader->WorkDir()},
                                        {"deno_binary", deno->Path()}});
  } else {
    log.info("downloader initialized",
             {{"ytdlp_binary", downloader->binary().Path()}, {"work_dir", downloader->WorkDir()}});
  }
  return downloader;
}

Downloader::Downloader(assets::Binary ytdlp, std::string workDir)
    : binary_(std::move(ytdlp)),
      workDir_(std::move(workDir)),
      formatFilter_(FormatFilter1080p),
      logger_(base::log::defaultLogger()),
      clock_(&base::realClock()),
      webHost_(kDefaultWebHost) {}

void Downloader::SetFormatFilter(std::string_view filter) {
  // The text is copied before the lock is taken, so readers wait only for the move.
  std::string value(filter);
  std::unique_lock lock(formatFilterMu_);
  formatFilter_ = std::move(value);
}

downloader::FormatFilter Downloader::FormatFilter() const {
  std::shared_lock lock(formatFilterMu_);
  return formatFilter_;
}

const std::vector<std::string>& Downloader::CookiesBrowserValues() {
  static const std::vector<std::string> values{"chrome",   "brave", "firefox", "safari", "edge",
                                               "chromium", "opera", "vivaldi", "whale"};
  return values;
}

base::Status Downloader::SetCookiesBrowser(std::string browser) {
  const auto& known = CookiesBrowserValues();
  // The empty name skips the lookup because it is the way to turn cookies off. An unknown name
  // returns before the lock, and the earlier browser stays set.
  if (!browser.empty() && std::find(known.begin(), known.end(), browser) == known.end()) {
    return base::fail(base::Error::withIdentity(fmt::format("unknown cookies browser \"{}\"", browser),
                                                ErrUnknownCookiesBrowser));
  }
  std::unique_lock lock(cookiesBrowserMu_);
  cookiesBrowser_ = std::move(browser);
  return base::ok();
}

std::string Downloader::CookiesBrowser() const {
  std::shared_lock lock(cookiesBrowserMu_);
  return cookiesBrowser_;
}

bool Downloader::CookiesEnabled() const { return !CookiesBrowser().empty(); }

void Downloader::SetRateLimit(double mbps) {
  // The stored value is the normalized one, so RateLimit may return something other than what was
  // passed in.
  double limit = normalizeRateLimit(mbps);
  std::unique_lock lock(rateLimitMu_);
  rateLimit_ = limit;
}

double Downloader::RateLimit() const {
  std::shared_lock lock(rateLimitMu_);
  return rateLimit_;
}

// The empty version_ doubles as the mark for "not read yet". A failed run, or one that prints only
// white space, leaves it empty, so the next call runs yt-dlp again.
std::string Downloader::Version() {
  {
    std::lock_guard lock(versionMu_);
    if (!version_.empty()) return version_;
  }
  // Run outside the lock: concurrent first callers may both ask yt-dlp,
  // which is harmless, and nobody waits behind a slow one.
  auto scope = base::withTimeout(base::Context::background(), kVersionTimeout);
  auto prepared = binary_.CommandContext(scope.ctx, {"--version"});
  proc::RunOutput out = proc::run(prepared.stop, std::move(prepared.options));
  scope.cancel();
  // The failure text goes to this caller only; storing it would make later calls return it as the
  // version.
  if (!out.status) return out.status.error().text();
  std::string version(base::trimSpace(out.standardOutput));
  std::lock_guard lock(versionMu_);
  // When several first calls ran at once, the first to get here sets the text and the others
  // return that same one.
  if (version_.empty()) version_ = std::move(version);
  return version_;
}

// With work directory "/w", the parts "/p", "" and "abc" give "/w/p/abc".
std::string Downloader::WorkDirPath(std::initializer_list<std::string_view> parts) const {
  std::filesystem::path path(workDir_);
  for (std::string_view part : parts) {
    // Joined as text: a part with a leading "/" stays below the work
    // directory instead of replacing it.
    if (!part.empty()) path /= std::filesystem::path(part).relative_path();
  }
  // Normalizing keeps a trailing "/", so it is cut off afterwards; the length check leaves the
  // root "/" itself intact.
  std::string joined = path.lexically_normal().string();
  while (joined.size() > 1 && joined.ends_with('/')) joined.pop_back();
  return joined;
}

void Downloader::appendCookiesFromBrowserArg(std::vector<std::string>& args) const {
  // The name is read once, so the test and the argument use the same value even if the setting
  // changes in between.
  std::string browser = CookiesBrowser();
  if (browser.empty()) return;
  args.push_back("--cookies-from-browser");
  args.push_back(std::move(browser));
}

}  // namespace downloader
