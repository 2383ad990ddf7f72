// An HTTP transport that tries a request again when the peer answers that it
// could not serve it for now: 408 and every status from 500 on. Transport
// failures (no answer at all) are returned at once, without a retry.
//
// Between tries it waits with an exponential back-off on the injected clock;
// a Context that ends during a wait ends the request at once. After the last
// try the last answer is returned as it is, whatever its status. A request
// whose streamed body cannot be rewound is sent only once. A sink receives
// only the body of the answer that is returned.
#pragma once

#include <chrono>
#include <memory>

#include "base/clock.h"
#include "base/http/doer.h"

namespace http {

struct RetryPolicy {
  // Tries after the first one.
  int maxRetries = 3;
  // The first wait; each later one doubles it, up to maxBackoff.
  base::Duration minBackoff = std::chrono::seconds(1);
  base::Duration maxBackoff = std::chrono::seconds(10);
};

// 408 and every status from 500 on.
bool isRetryableStatus(int status);

// The wait before retry number `retry` (1 for the first).
base::Duration backoffBefore(const RetryPolicy& policy, int retry);

class RetryingClient final : public Doer {
 public:
  explicit RetryingClient(std::shared_ptr<Doer> inner, RetryPolicy policy = {},
                          base::Clock& clock = base::realClock());

  [[nodiscard]] base::Result<Response> send(const base::Context& ctx, const Request& request) override;

 private:
  std::shared_ptr<Doer> inner_;
  RetryPolicy policy_;
  base::Clock& clock_;
};

}  // namespace http
