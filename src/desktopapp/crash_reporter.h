// Our client of the crash-reporting service: reports are queued by any
// thread without waiting and sent in order by one sender thread.
//
// Capturing never blocks on the network: the queue is bounded, and a report
// that finds it full is dropped. The client's own failures go to the debug
// log only (a warning would become a report of its own, without end on a
// machine that is offline). With an empty address the client is started
// but sends nothing, as development builds and tests have it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/http/client.h"
#include "desktopapp/crash_endpoint.h"
#include "desktopapp/crash_envelope.h"
#include "desktopapp/crash_event.h"

namespace desktopapp {

struct CrashReporterOptions {
  std::string dsn;  // empty: nothing is sent
  std::string release;
  std::string environment;
  // Reports waiting to be sent; more are dropped.
  size_t queueCapacity = 100;
  // Bound on sending one report.
  base::Duration sendTimeout = std::chrono::seconds(10);
  base::Clock* clock = &base::realClock();
};

class CrashReporter {
 public:
  // Fails only for an address that cannot be used.
  [[nodiscard]] static base::Result<std::unique_ptr<CrashReporter>> start(CrashReporterOptions options);

  // Ends a send under way and joins the sender; what is queued is dropped.
  ~CrashReporter();
  CrashReporter(const CrashReporter&) = delete;
  CrashReporter& operator=(const CrashReporter&) = delete;

  // A tag every later report carries; setting a key again replaces it.
  void setTag(std::string key, std::string value);

  // Queues the report; false when it was dropped (queue full, or nothing is
  // ever sent).
  bool capture(CrashEvent event);

  // Waits at most `timeout` until every queued report was sent or given up;
  // true when none is left.
  bool flush(base::Duration timeout);

  bool sends() const { return endpoint_.has_value(); }
  // Whether a report captured now would be queued; a full queue counts
  // the report as dropped, so the caller need not build it.
  bool hasRoom();
  size_t queued() const;
  uint64_t dropped() const;
  uint64_t delivered() const;

  struct Private;
  CrashReporter(const Private&, CrashReporterOptions options, std::optional<CrashEndpoint> endpoint);

 private:
  struct Pending {
    CrashEvent event;
    CrashIdentity identity;
    base::TimePoint capturedAt;
  };

  void run();
  void send(const Pending& pending);

  const CrashReporterOptions options_;
  const std::optional<CrashEndpoint> endpoint_;
  http::Client client_;
  // Ends a send under way when the reporter goes away.
  base::CancelableContext sendContext_ = base::withCancel(base::Context::background());

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Pending> queue_;
  std::vector<std::pair<std::string, std::string>> tags_;
  bool sending_ = false;
  bool stopping_ = false;
  bool failing_ = false;  // the last send failed; its failure was logged
  // The service asked for a pause (429); reports until then are dropped.
  base::TimePoint limitedUntil_{};
  uint64_t dropped_ = 0;
  uint64_t delivered_ = 0;

  std::thread sender_;  // last: started when everything above exists
};

}  // namespace desktopapp
