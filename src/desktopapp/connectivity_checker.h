// Notices when the machine loses its network and when it comes back: every
// 30 s a HEAD request to a short list of addresses, the first answer of any
// kind meaning online. Each change is told to the App through its
// callbacks: a loss may pause processing (the callback says whether it did),
// a return lifts only a pause the checker caused, and the page gets the new
// status.
//
// Checks never overlap: the periodic one and the page's check-now run one
// after the other. No lock of the checker is held while it probes or calls
// back, so callbacks may query the checker or take the App's lock.
#pragma once

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/http/client.h"
#include "base/http/doer.h"
#include "desktopapp/connectivity_status.h"
#include "desktopapp/crash_reporting.h"

namespace desktopapp {

// The App's probe addresses: the platform's API first, then two sites that
// are reachable from almost anywhere.
std::vector<std::string> defaultConnectivityProbes();

struct ConnectivityCheckerOptions {
  std::vector<std::string> checkUrls = defaultConnectivityProbes();
  base::Duration checkInterval = std::chrono::seconds(30);
  // Bound on each probe request.
  base::Duration checkTimeout = std::chrono::seconds(10);
  base::Clock* clock = &base::realClock();
  // The HTTP transport; a client of the process's pool when null.
  std::shared_ptr<http::Doer> transport{};
  std::function<void(const ConnectivityStatus&)> onStatusChange{};
  // Pauses processing; answers whether it did.
  std::function<bool()> onPause{};
  std::function<void()> onResume{};
  CrashReporting* reporting = &processCrashReporting();
};

class ConnectivityChecker {
 public:
  explicit ConnectivityChecker(ConnectivityCheckerOptions options = {});
  // Stops the monitor and joins it.
  ~ConnectivityChecker();
  ConnectivityChecker(const ConnectivityChecker&) = delete;
  ConnectivityChecker& operator=(const ConnectivityChecker&) = delete;

  // Starts the monitor: one check at once, then one on every interval.
  void Start();
  // Ends the periodic checks (a probe under way is cut short) and joins the
  // monitor; only the first call does anything. CheckNow still works.
  void Stop();

  bool IsOnline() const;
  ConnectivityStatus GetStatus() const;
  // Checks at once, after any check under way, and answers the status after
  // it.
  ConnectivityStatus CheckNow(const base::Context& ctx = base::Context::background());
  // Forgets that the checker paused processing; the page hears of it.
  void ClearAutoPause();

 private:
  void monitorLoop();
  void checkConnectivity(const base::Context& ctx);
  bool probe(const base::Context& ctx);

  const ConnectivityCheckerOptions options_;
  std::shared_ptr<http::Doer> transport_;

  std::mutex checkMu_;  // one whole check at a time
  mutable std::shared_mutex mu_;
  bool online_ = true;
  base::TimePoint lastChecked_{};
  bool checked_ = false;
  bool autoPaused_ = false;
  bool checkingNow_ = false;

  std::mutex lifecycleMu_;
  bool started_ = false;
  bool stopped_ = false;
  base::CancelableContext stop_ = base::withCancel(base::Context::background());
  std::thread monitor_;
};

}  // namespace desktopapp
