/*
 * Repeats a request through the inner transport while the answer is retryable and tries remain.
 * When the caller gave a sink, a filter stands in front of it and swallows the bodies of answers
 * that will be retried. The filter and the send loop must reach the same verdict, so both use
 * mayRetry and isRetryableStatus.
 */
#include "base/http/retrying_client.h"

#include <cassert>
#include <optional>

#include "base/http/errors.h"

namespace http {

namespace {

// Passes a body on unless the answer it belongs to is going to be retried.
class RetrySink final : public BodySink {
 public:
  explicit RetrySink(BodySink& target) : target_(target) {}

  // Must run before each try, because begin relies on the verdict for that try.
  void startTry(bool mayRetry) {
    mayRetry_ = mayRetry;
    discarding_ = false;
  }

  base::Status begin(int status, const Headers& headers) override {
    discarding_ = mayRetry_ && isRetryableStatus(status);
    return discarding_ ? base::ok() : target_.begin(status, headers);
  }

  base::Status write(std::string_view chunk) override {
    return discarding_ ? base::ok() : target_.write(chunk);
  }

 private:
  BodySink& target_;
  bool mayRetry_ = false;
  bool discarding_ = false;
};

}  // namespace

bool isRetryableStatus(int status) { return status == 408 || status >= 500; }

base::Duration backoffBefore(const RetryPolicy& policy, int retry) {
  assert(retry >= 1);
  base::Duration wait = policy.minBackoff;
  // With the default policy the waits are 1, 2, 4 and 8 seconds, then 10. Doubling stops once the
  // cap is reached, so a large retry number cannot overflow the duration.
  for (int i = 1; i < retry && wait < policy.maxBackoff; ++i) wait *= 2;
  return std::min(wait, policy.maxBackoff);
}

RetryingClient::RetryingClient(std::shared_ptr<Doer> inner, RetryPolicy policy, base::Clock& clock)
    : inner_(std::move(inner)), policy_(policy), clock_(clock) {
  assert(inner_ != nullptr);
}

base::Result<Response> RetryingClient::send(const base::Context& ctx, const Request& request) {
  const bool resendable = request.body.resendable();
  std::optional<RetrySink> sink;
  std::optional<Request> withSink;
  if (request.sink != nullptr) {
    sink.emplace(*request.sink);
    // The caller's request is const, so a copy carries the filter instead; both objects live until
    // send returns.
    withSink.emplace(request);
    withSink->sink = &*sink;
  }
  const Request& sent = withSink ? *withSink : request;

  for (int retry = 1;; ++retry) {
    // With maxRetries 3 the fourth try has mayRetry false, so its body reaches the caller's sink
    // even on a 503.
    const bool mayRetry = resendable && retry <= policy_.maxRetries;
    if (sink) sink->startTry(mayRetry);
    base::Result<Response> response = inner_->send(ctx, sent);
    if (!response || !mayRetry || !isRetryableStatus(response->status)) return response;

    if (auto slept = clock_.sleep(ctx, backoffBefore(policy_, retry)); !slept) {
      return base::fail(base::wrap(slept.error(), describeRequest(request.method, request.url)));
    }
    // The failed try may have consumed the stream. The copied request shares the same source, so
    // rewinding it here serves both.
    if (request.body.kind() == Body::Kind::stream) {
      if (auto rewound = request.body.source()->rewind(); !rewound) {
        return base::fail(base::wrap(rewound.error(), describeRequest(request.method, request.url)));
      }
    }
  }
}

}  // namespace http
