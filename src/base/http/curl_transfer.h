// One request carried out on a session. Internal to the client.
#pragma once

#include "base/context.h"
#include "base/http/client.h"
#include "base/http/curl_session.h"

namespace http::detail {

[[nodiscard]] base::Result<Response> performTransfer(CurlSession& session, const ClientOptions& options,
                                                     const base::Context& ctx, const Request& request);

}  // namespace http::detail
