/*
 * Decides which addresses a download may use and wraps a request in that decision. The address is
 * judged by scheme and, for plain http, by exact host name; sendToAcceptedAddress() applies the
 * same test before sending and again to the address the response came from.
 */
#include "base/releasefeed/download_address.h"

#include <fmt/format.h>

#include "base/http/errors.h"
#include "base/strings.h"

namespace releasefeed {

namespace {

// The host of an "http://" address, or nothing when the authority holds
// user information, which could make a loopback-looking prefix lie.
std::string_view httpHost(std::string_view rest) {
  // Cut at the path, query or fragment first, so an "@" further on does not count as user
  // information.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != authority.npos) return {};
  // An IPv6 host contains colons, so it ends at its bracket: "[::1]:8080" gives "[::1]". With no
  // closing bracket, npos + 1 is 0 and the host comes out empty, which matches nothing.
  if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
  return authority.substr(0, authority.find(':'));
}

}  // namespace

bool isAcceptedDownloadAddress(std::string_view url, bool allowLoopbackHttp) {
  std::string lower = base::toLowerAscii(url.substr(0, 8));
  if (lower.starts_with("https://")) return url.size() > 8;
  if (!allowLoopbackHttp || !lower.starts_with("http://")) return false;
  std::string host = base::toLowerAscii(httpHost(url.substr(7)));
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

base::Status checkDownloadAddress(std::string_view url, bool allowLoopbackHttp) {
  if (isAcceptedDownloadAddress(url, allowLoopbackHttp)) return base::ok();
  return base::fail(fmt::format("refusing insecure download ({}): only https addresses are accepted",
                                http::describeRequest("GET", url)));
}

base::Result<http::Response> sendToAcceptedAddress(http::Doer& client, const base::Context& ctx,
                                                   const http::Request& request, bool allowLoopbackHttp) {
  if (auto accepted = checkDownloadAddress(request.url, allowLoopbackHttp); !accepted) {
    return base::fail(accepted.error());
  }
  base::Result<http::Response> response = client.send(ctx, request);
  if (!response) return response;
  // The client may have followed redirects, so the first check says nothing about where this
  // answer came from.
  if (auto accepted = checkDownloadAddress(response->url, allowLoopbackHttp); !accepted) {
    return base::fail(accepted.error());
  }
  return response;
}

}  // namespace releasefeed
