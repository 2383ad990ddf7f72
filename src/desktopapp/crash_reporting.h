// The process's crash reporting: the user's switch, the installation's host
// tag and the release, and the paths by which warnings, errors, panics of
// background tasks, log-rotation failures and start-up failures become
// reports.
//
// Reporting starts off. The first configure with the switch on starts the
// client, which then lives as long as this object; turning the switch off
// stops every capture at once, while flush still drains what was queued.
// Every capture path only queues a report and returns.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "base/log/record.h"
#include "base/log/value.h"
#include "desktopapp/config.h"
#include "desktopapp/crash_reporter.h"

namespace desktopapp {

// The build's crash-reporting address; empty in development builds and
// tests, so nothing is ever sent from them.
extern const std::string_view kBuiltInCrashDsn;
inline constexpr std::string_view kCrashEnvironment = "desktop-linux";

struct CrashReportingOptions {
  std::string dsn{kBuiltInCrashDsn};
  std::string environment{kCrashEnvironment};
  base::Clock* clock = &base::realClock();
  size_t queueCapacity = 100;
  // How a start-up failure finds the user's switch when nothing configured
  // reporting yet: the settings as they are on disk, never written.
  std::function<base::Result<Config>()> loadSettings{};
};

class CrashReporting {
 public:
  explicit CrashReporting(CrashReportingOptions options = {});
  ~CrashReporting();
  CrashReporting(const CrashReporting&) = delete;
  CrashReporting& operator=(const CrashReporting&) = delete;

  // Applies the user's switch with the settings' host id and the version;
  // an empty host id or release keeps the one known before.
  void configure(bool enabled, std::string_view hostId, std::string_view release);
  bool isEnabled() const;
  // Waits at most `timeout` for queued reports to leave.
  bool flush(base::Duration timeout);

  // A warning or error record, with the bound attributes and open groups
  // of the handler that received it.
  void captureRecord(const base::log::Record& record, std::span<const base::log::Attr> bound,
                     std::span<const std::string> groups);
  // At most one report in any 60 s.
  void captureLogRotationError(const base::Error& err);
  // A background task ended by an exception.
  void capturePanic(std::string_view task, std::string_view panic, std::string_view stack);
  // A failed start; loads the switch from the settings when nothing
  // configured reporting yet, and flushes for up to 3 s.
  void CaptureStartupFailure(std::string_view version, std::string_view stage, std::string_view message,
                             std::string_view stack, std::string_view logPath, std::string_view reportPath);

  // The client, once started (for tests and diagnostics).
  CrashReporter* client() const;

 private:
  // The client when reporting is on, else null.
  CrashReporter* enabledClient() const;

  const CrashReportingOptions options_;

  mutable std::shared_mutex mu_;
  bool enabled_ = false;
  std::string release_;
  std::string hostId_;
  std::unique_ptr<CrashReporter> client_;  // set once, never reset

  std::mutex rotationMu_;
  base::TimePoint lastRotationReport_ = base::TimePoint::min();
};

// The process-wide instance, with the built-in address. Never destroyed, so
// threads may report while the process ends.
CrashReporting& processCrashReporting();

}  // namespace desktopapp
