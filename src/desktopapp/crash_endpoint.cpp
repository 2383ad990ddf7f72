/*
 * Takes the address apart from left to right with string views: scheme, key, host, then path and
 * project. It returns an error at the first part that is missing or not accepted. The views point
 * into the caller's text and are copied only into the result.
 */
#include "desktopapp/crash_endpoint.h"

#include <algorithm>

#include "base/strings.h"

namespace desktopapp {
namespace {

// "[::1]:8000" gives "::1" and "localhost:9000" gives "localhost". An IPv6 address needs its
// brackets: a bare "::1" is cut at its last colon and does not match.
bool isLoopbackHost(std::string_view hostAndPort) {
  std::string_view host = hostAndPort;
  if (host.starts_with("[")) {
    host = host.substr(1, host.find(']') == std::string_view::npos ? host.size() : host.find(']') - 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

bool isProjectId(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

base::Result<CrashEndpoint> parseCrashEndpoint(std::string_view dsn) {
  auto invalid = [&](std::string_view why) {
    return base::fail("invalid crash-reporting address: " + std::string(why));
  };
  size_t schemeEnd = dsn.find("://");
  if (schemeEnd == std::string_view::npos) return invalid("no scheme");
  std::string scheme = base::toLowerAscii(dsn.substr(0, schemeEnd));
  std::string_view rest = dsn.substr(schemeEnd + 3);
  size_t at = rest.find('@');
  size_t slash = rest.find('/');
  if (at == std::string_view::npos || (slash != std::string_view::npos && at > slash)) {
    return invalid("no public key");
  }
  std::string_view key = rest.substr(0, at);
  if (size_t colon = key.find(':'); colon != std::string_view::npos) key = key.substr(0, colon);
  if (key.empty()) return invalid("no public key");
  rest = rest.substr(at + 1);
  slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return invalid("no project");
  std::string_view host = rest.substr(0, slash);
  std::string_view path = rest.substr(slash);
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // The path starts with "/", so a slash is always found. "/sub/42/" has become "/sub/42" and
  // gives project "42" and prefix "/sub"; "/42" gives an empty prefix; "/" gives an empty project,
  // which is refused.
  size_t lastSlash = path.rfind('/');
  std::string_view project = path.substr(lastSlash + 1);
  std::string_view prefix = path.substr(0, lastSlash);
  if (!isProjectId(project)) return invalid("no project");
  if (scheme != "https" && !(scheme == "http" && isLoopbackHost(host))) {
    return invalid("reports go over https only");
  }
  return CrashEndpoint{
      .dsn = std::string(dsn),
      .publicKey = std::string(key),
      .envelopeUrl = scheme + "://" + std::string(host) + std::string(prefix) + "/api/" +
                     std::string(project) + "/envelope/",
  };
}

}  // namespace desktopapp
