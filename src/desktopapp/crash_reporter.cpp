/*
 * Queues reports and posts them one at a time from a thread of its own. capture stores the event
 * with a copy of the current tags and wakes run, which takes the oldest entry and releases mu_
 * while send does the network work. mu_ guards the queue, tags, counters and flags; changed_
 * announces new work, finished sends and shutdown. Without an endpoint no thread is started and
 * captures are refused.
 */
#include "desktopapp/crash_reporter.h"

#include <algorithm>
#include <charconv>

#include "base/http/shared_client.h"
#include "base/log/default_logger.h"
#include "base/uuid.h"

namespace desktopapp {

// An empty tag that start hands to the constructor, which std::make_unique has to be able to call.
struct CrashReporter::Private {};

namespace {

// The service's event ids: 32 hex digits.
std::string newEventId() {
  auto uuid = base::newUuidV4();
  // A report is still sent when no UUID can be made. Otherwise the 36 characters of the UUID lose
  // their 4 hyphens, leaving 32.
  if (!uuid) return std::string(32, '0');
  std::string id = *uuid;
  id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
  return id;
}

base::Duration retryAfter(const http::Response& response) {
  std::string_view text = response.headers.get("Retry-After").value_or("");
  long seconds = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // "120" gives 120 s and "7200" is capped at 3600 s. A missing header, a date, zero, or a number
  // too large for long gives 60 s.
  if (ec != std::errc() || seconds <= 0) seconds = 60;
  return std::chrono::seconds(std::min(seconds, 3600L));
}

}  // namespace

base::Result<std::unique_ptr<CrashReporter>> CrashReporter::start(CrashReporterOptions options) {
  std::optional<CrashEndpoint> endpoint;
  // An empty address is no error: it makes a reporter that refuses every capture. A malformed one
  // fails the start.
  if (!options.dsn.empty()) {
    auto parsed = parseCrashEndpoint(options.dsn);
    if (!parsed) return base::fail(parsed.error());
    endpoint = std::move(*parsed);
  }
  return std::make_unique<CrashReporter>(Private{}, std::move(options), std::move(endpoint));
}

CrashReporter::CrashReporter(const Private&, CrashReporterOptions options,
                             std::optional<CrashEndpoint> endpoint)
    : options_(std::move(options)),
      endpoint_(std::move(endpoint)),
      client_(http::sharedClient().withOptions(http::ClientOptions{
          .timeout = options_.sendTimeout,
          .connectTimeout = options_.sendTimeout,
          .followRedirects = false,
      })) {
  // Started in the body, when the options, endpoint and client that the thread uses are
  // initialised.
  if (endpoint_) sender_ = std::thread([this] { run(); });
}

CrashReporter::~CrashReporter() {
  {
    // Set under the lock, so the sender cannot miss it between testing its condition and going to
    // sleep. Cancelling the context then cuts a send under way short, and reports still queued are
    // discarded.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  sendContext_.cancel();
  if (sender_.joinable()) sender_.join();
}

void CrashReporter::setTag(std::string key, std::string value) {
  std::lock_guard lock(mu_);
  // Replacing the value keeps one entry per key. Reports already queued hold their own copy of the
  // tags and do not change.
  auto it = std::find_if(tags_.begin(), tags_.end(), [&](const auto& tag) { return tag.first == key; });
  if (it != tags_.end()) {
    it->second = std::move(value);
  } else {
    tags_.emplace_back(std::move(key), std::move(value));
  }
}

bool CrashReporter::capture(CrashEvent event) {
  if (!endpoint_) return false;
  base::TimePoint now = options_.clock->now();
  {
    std::lock_guard lock(mu_);
    if (stopping_ || queue_.size() >= options_.queueCapacity || now < limitedUntil_) {
      ++dropped_;
      return false;
    }
    queue_.push_back(Pending{
        .event = std::move(event),
        .identity =
            CrashIdentity{.release = options_.release, .environment = options_.environment, .tags = tags_},
        .capturedAt = now,
    });
  }
  // flush waits on the same condition variable, so waking just one thread could wake a flusher and
  // leave the sender asleep.
  changed_.notify_all();
  return true;
}

// Lets a caller ask before it builds an event. A refusal is counted as a drop here, so the caller
// need not go on to capture; a true answer reserves nothing, and capture tests again.
bool CrashReporter::hasRoom() {
  if (!endpoint_) return false;
  base::TimePoint now = options_.clock->now();
  std::lock_guard lock(mu_);
  if (!stopping_ && queue_.size() < options_.queueCapacity && now >= limitedUntil_) return true;
  ++dropped_;
  return false;
}

bool CrashReporter::flush(base::Duration timeout) {
  std::unique_lock lock(mu_);
  // sending_ covers the report that has left the queue but is still on its way. Shutdown ends the
  // wait early, and the answer is then false if reports are left.
  return changed_.wait_for(lock, timeout, [&] { return (queue_.empty() && !sending_) || stopping_; }) &&
         queue_.empty();
}

size_t CrashReporter::queued() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

uint64_t CrashReporter::dropped() const {
  std::lock_guard lock(mu_);
  return dropped_;
}

uint64_t CrashReporter::delivered() const {
  std::lock_guard lock(mu_);
  return delivered_;
}

void CrashReporter::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Pending pending = std::move(queue_.front());
    queue_.pop_front();
    // Set before the lock is released, so flush cannot take the empty queue for finished work.
    sending_ = true;
    lock.unlock();
    send(pending);
    lock.lock();
    sending_ = false;
    changed_.notify_all();
  }
}

void CrashReporter::send(const Pending& pending) {
  // Read before the request: it is the envelope's sending time and also the start of any pause the
  // service asks for.
  base::TimePoint now = options_.clock->now();
  nlohmann::ordered_json event =
      crashEventJson(pending.event, pending.identity, newEventId(), pending.capturedAt);
  http::Request request{
      .method = "POST",
      .url = endpoint_->envelopeUrl,
      .headers = {{"X-Sentry-Auth", crashAuthHeader(*endpoint_)}},
      .body = http::Body::bytes(crashEnvelope(*endpoint_, event, now), "application/x-sentry-envelope"),
  };
  auto response = client_.send(sendContext_.ctx, request);

  std::optional<base::Error> failure;
  if (!response) {
    failure = response.error();
  } else if (response->status == 429) {
    std::lock_guard lock(mu_);
    limitedUntil_ = now + retryAfter(*response);
  } else if (response->status / 100 != 2) {
    // A redirect lands here as well, since the client does not follow it.
    failure = base::Error("crash report refused with status " + std::to_string(response->status));
  }
  bool firstFailure = false;
  {
    std::lock_guard lock(mu_);
    if (!failure && response && response->status / 100 == 2) ++delivered_;
    // failing_ remembers how the previous send ended: of failure, failure, success, failure, the
    // first and the fourth are first failures. The result is kept in a local so that logging
    // happens after mu_ is released.
    firstFailure = failure && !failing_;
    failing_ = failure.has_value();
  }
  // Only the first of a run of failures is logged, at debug: a warning
  // would be reported in turn.
  if (firstFailure && !sendContext_.ctx.done()) {
    base::log::debug("crash report not sent", {{"err", *failure}});
  }
}

}  // namespace desktopapp
