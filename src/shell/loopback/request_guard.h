// Who may use the loopback shell: requests to 127.0.0.1 (or localhost) on
// our port, from our own origin, that carry the run's secret. The secret
// arrives once in the address the test opens, which answers with a cookie
// that carries it from then on; programs may send it in a header instead.
// The Host check keeps other names (DNS rebinding) out, the Origin check
// other pages, and the cookie is same-site only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace shell::loopback {

inline constexpr std::string_view kSecretHeader = "X-Zentrisync-Secret";
inline constexpr std::string_view kSecretQuery = "zs_secret";

struct RequestFacts {
  std::string method;
  std::optional<std::string> host;
  std::optional<std::string> origin;
  std::optional<std::string> cookie;
  std::optional<std::string> secretHeader;
  std::optional<std::string> secretQuery;
};

enum class Verdict {
  allowed,
  // A page request that brought the secret in its address: answer with the
  // cookie and send the browser on to the address without it.
  allowedAndRemember,
  refused,
};

class RequestGuard {
 public:
  RequestGuard(int port, std::string secret);

  Verdict check(const RequestFacts& request) const;

  // The value of a Set-Cookie header field that carries the secret.
  std::string cookieHeader() const;
  // The address a test opens: "http://127.0.0.1:<port>/?zs_secret=<secret>".
  std::string entryAddress() const;

 private:
  bool hostIsOurs(std::string_view host) const;
  bool originIsOurs(std::string_view origin) const;
  bool isSecret(std::string_view candidate) const;
  std::optional<std::string_view> cookieSecret(std::string_view cookies) const;

  const int port_;
  const std::string secret_;
  // Per port, since browsers keep cookies per host and not per port.
  const std::string cookieName_;
};

// A fresh secret: 32 random bytes as hex.
[[nodiscard]] base::Result<std::string> newSecret();

}  // namespace shell::loopback
