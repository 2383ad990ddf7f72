// How the client follows a redirect. Internal to the client.
//
// 301, 302 and 303 turn every method but HEAD into a GET without a body;
// 307 and 308 keep the method and send the body again. Credentials
// (Authorization, Cookie) go only to the origin of the first request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/http/headers.h"

namespace http::detail {

// One request of a redirect chain.
struct Hop {
  std::string method;
  std::string url;
  // False once a redirect dropped the request's body.
  bool withBody = true;
  // The request's header fields that this hop sends.
  Headers headers;
};

// True for the statuses the client follows when the reply names a Location.
bool isFollowedRedirect(int status);

// The hop after `hop` was answered `status` with a redirect to `location`
// (absolute), for a chain that began at `firstUrl`.
Hop nextHop(const Hop& hop, int status, std::string location, std::string_view firstUrl);

// True when both addresses have the same scheme, host and port.
bool sameOrigin(std::string_view a, std::string_view b);

}  // namespace http::detail
