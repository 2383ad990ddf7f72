// The back-off of an upload, and the retry of a single tus request that the
// service answered "not now" (a time-out, too many requests, a server or
// gateway in trouble) rather than "no".
#pragma once

#include <string_view>
#include <utility>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "storage/tus_core.h"
#include "storage/tus_errors.h"

namespace storage::detail {

// The wait before retry `retry` (1 for the first): 2 s, doubling, at most
// 30 s.
base::Duration uploadBackoff(int retry);

// Runs `request` again, after the upload's back-off, for as long as it
// fails with a transient status, at most `core.maxRetries` times after the
// first try. Any other answer, the last one after the retries, or the end
// of `ctx` during a wait ends it. `name` says which request it was in the
// log.
template <typename Request>
auto retryTransientStatus(TusCore& core, const base::Context& ctx, std::string_view name, Request&& request)
    -> decltype(request()) {
  auto answer = request();
  for (int retry = 1; !answer && retry <= core.maxRetries && isTransientStatusError(answer.error());
       ++retry) {
    if (auto ended = ctx.err()) return base::fail(*ended);
    const base::Duration backoff = uploadBackoff(retry);
    core.logger.warn("tus request answered a transient status, backing off",
                     {{"request", name}, {"err", answer.error()}, {"retry", retry}, {"backoff", backoff}});
    if (auto slept = core.clock.sleep(ctx, backoff); !slept) return base::fail(slept.error());
    answer = request();
  }
  return answer;
}

}  // namespace storage::detail
