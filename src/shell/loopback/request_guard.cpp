/*
 * Decides whether a request may use the loopback shell. `check` first demands our Host and, if one
 * is sent, our Origin; only then does a matching secret in the header, the cookie or the query of
 * a GET admit it. Nothing changes after construction, so each verdict depends on the request
 * alone.
 */
#include "shell/loopback/request_guard.h"

#include <fmt/format.h>

#include "base/hex.h"
#include "base/secure_random.h"
#include "base/strings.h"

namespace shell::loopback {

RequestGuard::RequestGuard(int port, std::string secret)
    : port_(port), secret_(std::move(secret)), cookieName_(fmt::format("zs_secret_{}", port)) {}

Verdict RequestGuard::check(const RequestFacts& request) const {
  if (!request.host || !hostIsOurs(*request.host)) return Verdict::refused;
  // A missing Origin passes, since browsers leave it out of plain page navigations; one that is
  // present must match exactly, so "null" is refused.
  if (request.origin && !originIsOurs(*request.origin)) return Verdict::refused;
  if (request.secretHeader && isSecret(*request.secretHeader)) return Verdict::allowed;
  if (request.cookie) {
    if (auto fromCookie = cookieSecret(*request.cookie); fromCookie && isSecret(*fromCookie)) {
      return Verdict::allowed;
    }
  }
  // Tried last, so a browser that already sends the cookie gets `allowed` and is not asked to
  // remember the secret again.
  if (request.method == "GET" && request.secretQuery && isSecret(*request.secretQuery)) {
    return Verdict::allowedAndRemember;
  }
  return Verdict::refused;
}

std::string RequestGuard::cookieHeader() const {
  return fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", cookieName_, secret_);
}

std::string RequestGuard::entryAddress() const {
  return fmt::format("http://127.0.0.1:{}/?{}={}", port_, kSecretQuery, secret_);
}

bool RequestGuard::hostIsOurs(std::string_view host) const {
  return host == fmt::format("127.0.0.1:{}", port_) || host == fmt::format("localhost:{}", port_);
}

bool RequestGuard::originIsOurs(std::string_view origin) const {
  return origin == fmt::format("http://127.0.0.1:{}", port_) ||
         origin == fmt::format("http://localhost:{}", port_);
}

// Compares in time that does not depend on where the texts differ.
bool RequestGuard::isSecret(std::string_view candidate) const {
  // Equal lengths keep `secret_[i]` in range below.
  if (candidate.size() != secret_.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < candidate.size(); ++i) {
    difference |= static_cast<unsigned char>(candidate[i] ^ secret_[i]);
  }
  return difference == 0;
}

// The result points into `cookies` and must not outlive that text. With port 8080, "a=1;
// zs_secret_8080=ff" gives "ff" in the second round; the first pair of that name decides.
std::optional<std::string_view> RequestGuard::cookieSecret(std::string_view cookies) const {
  while (!cookies.empty()) {
    size_t end = cookies.find(';');
    std::string_view pair = base::trimSpace(cookies.substr(0, end));
    cookies = end == std::string_view::npos ? std::string_view() : cookies.substr(end + 1);
    size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == cookieName_) {
      return pair.substr(equals + 1);
    }
  }
  return std::nullopt;
}

base::Result<std::string> newSecret() {
  auto bytes = base::secureRandomBytes(32);
  if (!bytes) return base::fail(bytes.error());
  // Hex needs no escaping in the cookie or the address, where the secret is inserted as it is.
  return base::encodeHex(*bytes);
}

}  // namespace shell::loopback
