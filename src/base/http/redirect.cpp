/*
 * Computes each following request of a redirect chain from the one just answered. A new hop starts
 * as a copy of the previous one, then loses its body and credentials as the status and the
 * target's origin demand. Origins are compared after libcurl has parsed both addresses.
 */
#include "base/http/redirect.h"

#include <curl/curl.h>

#include <array>
#include <memory>

#include "base/strings.h"

namespace http::detail {
namespace {

// Fields that describe a body; they must not outlive it.
constexpr std::array<std::string_view, 4> kBodyFields = {"Content-Length", "Content-Type", "Content-Encoding",
                                                         "Transfer-Encoding"};
// Fields that carry credentials of the first origin.
constexpr std::array<std::string_view, 2> kCredentialFields = {"Authorization", "Cookie"};

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
};

// libcurl allocates the text, so it is copied and released with curl_free here; any failure,
// including an absent part, becomes nullopt.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

std::optional<Origin> originOf(std::string_view address) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  auto host = part(url.get(), CURLUPART_HOST);
  auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{base::toLowerAscii(*scheme), base::toLowerAscii(*host), *port};
}

}  // namespace

bool isFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Hop nextHop(const Hop& hop, int status, std::string location, std::string_view firstUrl) {
  Hop next{
      .method = hop.method, .url = std::move(location), .withBody = hop.withBody, .headers = hop.headers};
  // A POST answered 303 becomes a GET without its body fields, while after 307 it stays a POST
  // with them.
  if (status != 307 && status != 308) {
    if (next.method != "HEAD") next.method = "GET";
    next.withBody = false;
    for (std::string_view field : kBodyFields) next.headers.remove(field);
  }
  // The comparison is with the first address, not the previous hop. Fields removed here stay
  // removed, since later hops copy this one: a chain from A to B and back to A ends without
  // credentials.
  if (!sameOrigin(firstUrl, next.url)) {
    for (std::string_view field : kCredentialFields) next.headers.remove(field);
  }
  return next;
}

bool sameOrigin(std::string_view a, std::string_view b) {
  auto first = originOf(a);
  auto second = originOf(b);
  // An address that cannot be parsed matches nothing, not even itself, so nextHop then drops the
  // credentials.
  return first && second && first->scheme == second->scheme && first->host == second->host &&
         first->port == second->port;
}

}  // namespace http::detail
