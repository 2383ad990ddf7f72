/*
 * Sends each request on a session taken from a pool by origin, and hands the session back
 * afterwards. Clients made with withOptions share that pool and differ only in their options.
 */
#include "base/http/client.h"

#include "base/http/curl_session.h"
#include "base/http/curl_transfer.h"

namespace http {

Client::Client(ClientOptions options, PoolOptions pool)
    : Client(std::make_shared<detail::SessionPool>(pool), std::move(options)) {}

Client::Client(std::shared_ptr<detail::SessionPool> pool, ClientOptions options)
    : pool_(std::move(pool)), options_(std::move(options)) {}

Client Client::withOptions(ClientOptions options) const { return Client(pool_, std::move(options)); }

base::Result<Response> Client::send(const base::Context& ctx, const Request& request) {
  std::string origin = detail::originOf(request.url);
  auto session = pool_->acquire(origin);
  if (!session) return base::fail(base::wrap(session.error(), describeRequest(request.method, request.url)));
  base::Result<Response> response = detail::performTransfer(**session, options_, ctx, request);
  // A followed redirect leaves the connection of its last hop open.
  if (response && !response->url.empty()) origin = detail::originOf(response->url);
  // Reached after failed transfers too, so the session is handed back either way; after a failure
  // it goes under the request's own origin.
  pool_->release(std::move(*session), std::move(origin));
  return response;
}

}  // namespace http
