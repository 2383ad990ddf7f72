#include "library/slots/token_queue.h"

#include <mutex>

namespace library {

std::shared_ptr<TokenQueue> filledTokenQueue(int capacity, int tokens) {
  auto queue = std::make_shared<TokenQueue>(static_cast<size_t>(capacity));
  for (int i = 0; i < tokens; ++i) queue->trySend(std::monostate{});
  return queue;
}

base::Status takeToken(const base::Context& ctx, std::shared_mutex& mu,
                       const std::shared_ptr<TokenQueue>& current, const base::log::Logger& log,
                       std::string_view retryMessage) {
  for (;;) {
    std::shared_ptr<TokenQueue> queue;
    {
      std::shared_lock lock(mu);
      queue = current;
    }
    auto token = queue->recv(ctx);
    if (token) return base::ok();
    if (!base::is(token.error(), base::ErrChanClosed)) return base::fail(token.error());
    log.debug(retryMessage);
  }
}

}  // namespace library
