/*
 * Runs a thread that probes, waits for the ticker and probes again until Stop cancels its context.
 * The thread and CheckNow share checkConnectivity, which compares the probe's answer with the
 * stored state and calls back only on a change. checkMu_ is held for a whole check, mu_ only for
 * short reads and writes of the status fields, and lifecycleMu_ for starting and stopping.
 */
#include "desktopapp/connectivity_checker.h"

#include "base/http/shared_client.h"
#include "base/log/default_logger.h"
#include "base/select.h"
#include "base/ticker.h"
#include "base/time_text.h"
#include "desktopapp/default_servers.h"
#include "desktopapp/go_safe.h"

namespace desktopapp {
namespace {

bool isWebAddress(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

}  // namespace

std::vector<std::string> defaultConnectivityProbes() {
  return {std::string(kDefaultIAPIServer), "https://www.google.com/", "https://www.cloudflare.com/"};
}

// The transport is built from options_, so that member must stay declared before transport_.
// Redirects are not followed because a redirect answer already proves the connection.
ConnectivityChecker::ConnectivityChecker(ConnectivityCheckerOptions options)
    : options_(std::move(options)),
      transport_(options_.transport ? options_.transport
                                    : std::make_shared<http::Client>(http::sharedClient().withOptions(
                                          http::ClientOptions{.timeout = options_.checkTimeout,
                                                              .connectTimeout = options_.checkTimeout,
                                                              .followRedirects = false}))) {}

ConnectivityChecker::~ConnectivityChecker() { Stop(); }

void ConnectivityChecker::Start() {
  std::lock_guard lock(lifecycleMu_);
  if (started_ || stopped_) return;
  started_ = true;
  monitor_ = std::thread([this] {
    runGuarded(
        "connectivity_monitor", [this] { monitorLoop(); }, "connectivity monitor panicked",
        *options_.reporting);
  });
}

void ConnectivityChecker::Stop() {
  std::thread monitor;
  {
    std::lock_guard lock(lifecycleMu_);
    if (stopped_) return;
    stopped_ = true;
    // Moved out under the lock and joined after it is released, so a second Stop returns at once
    // instead of waiting for the join.
    monitor = std::move(monitor_);
  }
  stop_.cancel();
  if (monitor.joinable()) monitor.join();
}

bool ConnectivityChecker::IsOnline() const {
  std::shared_lock lock(mu_);
  return online_;
}

ConnectivityStatus ConnectivityChecker::GetStatus() const {
  std::shared_lock lock(mu_);
  return ConnectivityStatus{
      .Online = online_,
      .LastChecked = checked_ ? base::formatRfc3339Local(lastChecked_) : std::string(),
      .AutoPaused = autoPaused_,
      .CheckingNow = checkingNow_,
  };
}

ConnectivityStatus ConnectivityChecker::CheckNow(const base::Context& ctx) {
  checkConnectivity(ctx);
  return GetStatus();
}

void ConnectivityChecker::ClearAutoPause() {
  bool wasPaused = false;
  {
    std::unique_lock lock(mu_);
    // Reading and clearing in one step lets only one of two concurrent callers report the change.
    // The callback runs after the lock is gone, since GetStatus takes mu_ again.
    wasPaused = std::exchange(autoPaused_, false);
  }
  if (wasPaused && options_.onStatusChange) options_.onStatusChange(GetStatus());
}

void ConnectivityChecker::monitorLoop() {
  checkConnectivity(stop_.ctx);
  // Made after the first check, so the first interval counts from that check's end.
  base::Ticker ticker(*options_.clock, options_.checkInterval);
  for (;;) {
    bool stopping = false;
    base::Select()
        .done(stop_.ctx, [&] { stopping = true; })
        .recv(ticker.chan(), std::function<void(std::optional<base::TimePoint>)>([](auto) {}))
        .wait();
    if (stopping) return;
    checkConnectivity(stop_.ctx);
  }
}

void ConnectivityChecker::checkConnectivity(const base::Context& ctx) {
  std::lock_guard check(checkMu_);
  bool wasOnline = false;
  {
    std::unique_lock lock(mu_);
    checkingNow_ = true;
    wasOnline = online_;
  }
  // Cleared on every way out, a throwing callback included.
  struct CheckEnd {
    ConnectivityChecker& checker;
    ~CheckEnd() {
      // `end` is destroyed before `check`, so the flag is cleared while checkMu_ is still held and
      // cannot wipe out the flag of the next check.
      std::unique_lock lock(checker.mu_);
      checker.checkingNow_ = false;
    }
  } end{*this};
  bool online = probe(ctx);
  {
    std::unique_lock lock(mu_);
    online_ = online;
    lastChecked_ = options_.clock->now();
    checked_ = true;
  }
  // online_ starts as true, so a successful first check calls nothing, while a failed first check
  // counts as a loss.
  if (online != wasOnline) {
    if (online) {
      base::log::info("network connectivity restored");
      bool resume = false;
      {
        std::unique_lock lock(mu_);
        // ClearAutoPause may have cleared the flag during the outage; then onResume is not called.
        resume = std::exchange(autoPaused_, false);
      }
      if (resume && options_.onResume) options_.onResume();
    } else {
      base::log::warn("network connectivity lost");
      // Without an onPause callback nothing was paused, so the later return will not call
      // onResume.
      bool paused = options_.onPause ? options_.onPause() : false;
      std::unique_lock lock(mu_);
      autoPaused_ = paused;
    }
    if (options_.onStatusChange) options_.onStatusChange(GetStatus());
  }
}

// Tries the addresses in order and stops at the first response, whatever its status. Each has its
// own time limit, so three silent addresses at 10 s can take about 30 s. A list with no usable
// address answers offline.
bool ConnectivityChecker::probe(const base::Context& ctx) {
  for (const std::string& url : options_.checkUrls) {
    if (!isWebAddress(url)) continue;
    auto [probeCtx, cancel] = base::withTimeout(ctx, options_.checkTimeout, *options_.clock);
    auto response = transport_->send(probeCtx, http::Request{.method = "HEAD", .url = url});
    cancel();
    if (response) return true;
    base::log::debug("connectivity check failed", {{"url", url}, {"err", response.error()}});
  }
  return false;
}

}  // namespace desktopapp
