/*
 * Builds and inspects the client's errors through their payloads and identities instead of their
 * text. A status error carries its number as a payload, which the lookup later recovers from the
 * error chain, while time-outs are recognised by a flag in the network payload.
 */
#include "base/http/errors.h"

namespace http {

base::Error statusError(int code, std::string text) {
  if (text.empty()) text = "unexpected HTTP status " + std::to_string(code);
  return base::Error::withPayload(std::move(text), StatusCode{code}, {ErrStatus});
}

std::optional<int> statusCodeOf(const base::Error& err) {
  if (const StatusCode* status = base::as<StatusCode>(err)) return status->code;
  return std::nullopt;
}

bool isNetworkFailure(const base::Error& err) { return base::is(err, ErrNetwork); }

bool isNetworkTimeout(const base::Error& err) {
  const NetworkFailure* failure = base::as<NetworkFailure>(err);
  return failure != nullptr && failure->timedOut;
}

std::string describeRequest(std::string_view method, std::string_view url) {
  std::string_view address = url.substr(0, url.find_first_of("?#"));
  std::string text(method);
  text.push_back(' ');
  size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return text.append(address);
  size_t authorityStart = scheme + 3;
  size_t authorityEnd = address.find('/', authorityStart);
  // Without a path authorityEnd is npos; the huge length is then clamped by substr to the end of
  // the address.
  std::string_view authority = address.substr(authorityStart, authorityEnd - authorityStart);
  size_t at = authority.rfind('@');
  text.append(address.substr(0, authorityStart));
  text.append(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (authorityEnd != std::string_view::npos) text.append(address.substr(authorityEnd));
  return text;
}

}  // namespace http
