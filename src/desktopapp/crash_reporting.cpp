/*
 * Turns warnings, background-task panics, log-rotation failures and failed starts into crash
 * events and hands them to one reporter's queue. configure creates that reporter at most once and
 * sets the switch under a shared mutex; the capture methods hold the mutex only while fetching the
 * pointer. The pointer stays valid afterwards because the reporter is not replaced while this
 * object lives. The start-up path differs: it may configure reporting itself and waits for the
 * queue to drain.
 */
#include "desktopapp/crash_reporting.h"

#include <cstdio>
#include <exception>

#include "base/strings.h"
#include "desktopapp/config_file.h"
#include "desktopapp/crash_record.h"
#include "desktopapp/stack_trace.h"

#ifndef ZS_CRASH_REPORT_DSN
#define ZS_CRASH_REPORT_DSN ""
#endif

namespace desktopapp {

const std::string_view kBuiltInCrashDsn = ZS_CRASH_REPORT_DSN;

namespace {

constexpr base::Duration kRotationReportInterval = std::chrono::seconds(60);
constexpr base::Duration kStartupFlush = std::chrono::seconds(3);

void putIfNotEmpty(nlohmann::ordered_json& extras, const char* key, std::string_view value) {
  std::string_view trimmed = base::trimSpace(value);
  if (!trimmed.empty()) extras[key] = std::string(trimmed);
}

}  // namespace

CrashReporting::CrashReporting(CrashReportingOptions options)
    : options_([&] {
        // The default loader is filled in before the move because options_ is const, which lets
        // later calls read it without a lock.
        if (!options.loadSettings) options.loadSettings = [] { return LoadConfigReadOnly(); };
        return std::move(options);
      }()) {}

CrashReporting::~CrashReporting() = default;

void CrashReporting::configure(bool enabled, std::string_view hostId, std::string_view release) {
  std::unique_lock lock(mu_);
  // A blank value keeps the remembered one. A new release matters only if the client is started
  // below, since a running client holds its options as constants.
  if (std::string_view r = base::trimSpace(release); !r.empty()) release_ = r;
  if (std::string_view h = base::trimSpace(hostId); !h.empty()) hostId_ = h;
  if (enabled) {
    if (!client_) {
      auto started = CrashReporter::start(CrashReporterOptions{
          .dsn = options_.dsn,
          .release = release_.empty() ? "unknown" : release_,
          .environment = options_.environment,
          .queueCapacity = options_.queueCapacity,
          .clock = options_.clock,
      });
      if (!started) {
        // Not to the log: a log line under this lock would come back here.
        std::fprintf(stderr, "failed to initialize sentry: %s\n", started.error().text().c_str());
        // client_ stays null, so the next configure with the switch on tries again.
        enabled_ = false;
        return;
      }
      client_ = std::move(*started);
    }
    if (!hostId_.empty()) client_->setTag("host_id", hostId_);
  }
  // Switching off keeps the client alive, since other threads may still be using a pointer they
  // fetched earlier.
  enabled_ = enabled && client_ != nullptr;
}

bool CrashReporting::isEnabled() const {
  std::shared_lock lock(mu_);
  return enabled_ && client_ != nullptr;
}

CrashReporter* CrashReporting::client() const {
  std::shared_lock lock(mu_);
  return client_.get();
}

CrashReporter* CrashReporting::enabledClient() const {
  std::shared_lock lock(mu_);
  return enabled_ ? client_.get() : nullptr;
}

bool CrashReporting::flush(base::Duration timeout) {
  // Not enabledClient(), so that reports queued before the switch went off can still leave.
  CrashReporter* reporter = client();
  return reporter == nullptr || reporter->flush(timeout);
}

void CrashReporting::captureRecord(const base::log::Record& record, std::span<const base::log::Attr> bound,
                                   std::span<const std::string> groups) {
  if (record.level < base::log::Level::warn) return;
  CrashReporter* reporter = enabledClient();
  if (reporter == nullptr || !reporter->hasRoom()) return;
  std::optional<CrashEvent> event = crashEventFromRecord(record, bound, groups);
  if (!event) return;
  // Without an exception the event gets the stack of the calling thread. It has to be taken here,
  // as the sender thread would see only its own.
  if (!event->exception) event->stackFrames = currentStackFrames();
  reporter->capture(std::move(*event));
}

void CrashReporting::captureLogRotationError(const base::Error& err) {
  CrashReporter* reporter = enabledClient();
  if (reporter == nullptr) return;
  {
    std::lock_guard lock(rotationMu_);
    base::TimePoint now = options_.clock->now();
    // The minimum value means nothing was reported yet, and subtracting it from the time could
    // overflow. After a report at second 0, an error at second 59 is skipped and one at second 60
    // goes through.
    if (lastRotationReport_ != base::TimePoint::min() &&
        now - lastRotationReport_ < kRotationReportInterval) {
      return;
    }
    lastRotationReport_ = now;
  }
  CrashEvent event;
  event.level = CrashLevel::warning;
  event.tags = {{"source", "logrotate"}};
  event.exception = base::wrap(err, "log rotation failed");
  reporter->capture(std::move(event));
}

void CrashReporting::capturePanic(std::string_view task, std::string_view panic, std::string_view stack) {
  CrashReporter* reporter = enabledClient();
  if (reporter == nullptr) return;
  CrashEvent event;
  event.level = CrashLevel::fatal;
  event.tags = {{"task", std::string(task)}};
  event.extras["panic"] = std::string(panic);
  event.extras["stack"] = std::string(stack);
  event.message = "panic recovered in background task " + std::string(task);
  event.stack = std::string(stack);
  reporter->capture(std::move(event));
}

void CrashReporting::CaptureStartupFailure(std::string_view version, std::string_view stage,
                                           std::string_view message, std::string_view stack,
                                           std::string_view logPath, std::string_view reportPath) {
  try {
    // This also holds when reporting was configured off, so the settings on disk are then
    // consulted again; if they cannot be loaded, nothing is captured.
    if (!isEnabled()) {
      auto settings = options_.loadSettings();
      if (!settings) return;
      configure(settings->SentryReporting, settings->HostID, version);
    }
    CrashReporter* reporter = enabledClient();
    if (reporter == nullptr) return;
    CrashEvent event;
    event.level = CrashLevel::fatal;
    event.tags = {{"source", "startup"}};
    if (std::string_view s = base::trimSpace(stage); !s.empty()) event.tags.emplace_back("startup_stage", s);
    putIfNotEmpty(event.extras, "stack", stack);
    putIfNotEmpty(event.extras, "log_path", logPath);
    putIfNotEmpty(event.extras, "crash_report_path", reportPath);
    std::string_view text = base::trimSpace(message);
    event.exception = base::Error(text.empty() ? "startup failure" : std::string(text));
    reporter->capture(std::move(event));
    // Sending happens on another thread, so a process that exits right after this call would
    // otherwise lose the queued report.
    reporter->flush(kStartupFlush);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "startup sentry capture panic: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "startup sentry capture panic: unknown exception\n");
  }
}

CrashReporting& processCrashReporting() {
  // The static makes the first call construct the instance, even when several threads arrive
  // together; as only a pointer is static, no destructor runs at exit.
  static auto* reporting = new CrashReporting();
  return *reporting;
}

}  // namespace desktopapp
