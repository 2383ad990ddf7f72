// The queue of free slots that both slot limiters keep, and the wait for a
// token that follows the queue when a limiter replaces it.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string_view>
#include <variant>

#include "base/chan.h"
#include "base/context.h"
#include "base/log/logger.h"

namespace library {

using TokenQueue = base::Chan<std::monostate>;

// A queue of `capacity` holding `tokens` tokens (at most the capacity).
std::shared_ptr<TokenQueue> filledTokenQueue(int capacity, int tokens);

// Takes a token from `current`, which is read under the shared side of `mu`
// and waited on without it. A limiter replaces its queue by putting the new
// one in place and then closing the old one, so a closed queue means: read
// `current` again (logging `retryMessage` at debug). Ends with the
// context's error.
[[nodiscard]] base::Status takeToken(const base::Context& ctx, std::shared_mutex& mu,
                                     const std::shared_ptr<TokenQueue>& current, const base::log::Logger& log,
                                     std::string_view retryMessage);

}  // namespace library
