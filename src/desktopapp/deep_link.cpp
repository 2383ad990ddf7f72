/*
 * Checks the program's two kinds of links and rebuilds each from its verified pieces instead of
 * passing the input text on. Both kinds go through parseLink for trimming, the length limit and
 * parsing, then through their own checks of scheme, host and path. The functions that extract a
 * token or session id normalize first and read the canonical result, so they accept exactly what
 * the normalizers accept. Masking for the log works separately, because it must also cope with
 * links that fail those checks. No state is kept between calls.
 */
#include "desktopapp/deep_link.h"

#include <algorithm>

#include "base/strings.h"
#include "base/url.h"

namespace desktopapp {
namespace {

constexpr std::string_view kTokenLinkPrefix = "zentri://token/";
constexpr std::string_view kCallbackLinkBase = "zentri://zentrisync/channel-auth";
constexpr std::string_view kCallbackPath = "/channel-auth";
constexpr size_t kLoggedErrorBytes = 120;

// The trimmed link, parsed; the checks both kinds share.
[[nodiscard]] base::Result<base::Url> parseLink(std::string_view raw) {
  std::string_view link = base::trimSpace(raw);
  if (link.empty()) return base::fail("empty deep-link URL");
  if (link.size() > kMaxDeepLinkBytes) return base::fail("deep-link URL too long");
  auto url = base::parseUrl(link);
  if (!url) return base::fail(base::wrap(url.error(), "invalid deep-link URL"));
  return url;
}

// Only the first argument is lowered, so the second must already be in lower case.
bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
  return base::toLowerAscii(text) == lower;
}

std::string_view trimQuotes(std::string_view text) {
  size_t start = text.find_first_not_of("\"'");
  // Empty text or nothing but quotes; substr would throw for a start of npos.
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of("\"'");
  return text.substr(start, end - start + 1);
}

// Quotes, then white space, until neither is left at either end, however
// they are layered, so that the canonical link reads back as itself.
std::string_view trimQuotesAndSpace(std::string_view text) {
  // Each pass shortens the text or returns, so the loop ends. For " 'abc' " within double quotes,
  // the first pass leaves 'abc' in single quotes, the second leaves abc, and the third finds
  // nothing to remove.
  for (;;) {
    std::string_view trimmed = base::trimSpace(trimQuotes(text));
    if (trimmed.size() == text.size()) return trimmed;
    text = trimmed;
  }
}

// Printable ASCII without the space. The characters that would end the
// token early when its canonical link is read again ("/", "?", "#") or
// change it ("%", decoded again) cannot be carried either.
bool validTokenCharacter(char c) {
  // Bytes of non-ASCII text fail here whether char is signed (negative, below 33) or unsigned
  // (above 126).
  if (c < 33 || c > 126) return false;
  return c != '/' && c != '?' && c != '#' && c != '%';
}

bool validSessionId(std::string_view id) {
  if (id.size() < 16 || id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::string firstValue(const base::FormValues& query, std::string_view key) {
  for (const auto& [k, v] : query) {
    // With a repeated key only the first entry counts, even if it is empty and a later one is not.
    if (k == key) return v;
  }
  return {};
}

}  // namespace

base::Result<std::string> normalizeTokenImportDeepLink(std::string_view raw) {
  auto url = parseLink(raw);
  if (!url) return base::fail(url.error());
  if (!equalsIgnoringCase(url->scheme, "zentri")) return base::fail("unsupported token deep-link scheme");
  if (!url->hasAuthority || !equalsIgnoringCase(url->host, "token")) {
    return base::fail("unsupported token deep-link host");
  }
  std::string_view path = base::trimSpace(url->path);
  // The path must be one slash and a single non-empty segment: "/abc" passes, while "/", "/abc/"
  // and "/a/b" are refused.
  if (!path.starts_with("/") || path.size() <= 1 || path.find('/', 1) != std::string_view::npos) {
    return base::fail("token deep-link is missing token");
  }
  // The address parser has already decoded the path once, so "%2541" arrives as "%41" and becomes
  // "A" here. "%252F" likewise becomes a slash only now, after the segment check, and is refused
  // by the character check below.
  auto decoded = base::unescapePath(path.substr(1));
  if (!decoded) return base::fail("token deep-link contains invalid encoding");
  std::string_view token = trimQuotesAndSpace(*decoded);
  if (token.empty()) return base::fail("token deep-link is missing token");
  if (token.size() > kMaxDeepLinkTokenBytes) return base::fail("token is too long");
  if (!std::all_of(token.begin(), token.end(), validTokenCharacter)) {
    return base::fail("token deep-link contains invalid characters");
  }
  return std::string(kTokenLinkPrefix) + std::string(token);
}

base::Result<std::string> tokenFromDeepLink(std::string_view raw) {
  auto link = normalizeTokenImportDeepLink(raw);
  if (!link) return base::fail(link.error());
  std::string_view token = base::trimSpace(std::string_view(*link).substr(kTokenLinkPrefix.size()));
  if (token.empty()) return base::fail("token deep-link is missing token");
  return std::string(token);
}

base::Result<std::string> parseYouTubeAuthCallbackPath(std::string_view path) {
  std::string_view trimmed = base::trimSpace(path);
  // A callback without a session id is valid, so callers must tell an empty result from a failure.
  if (trimmed == kCallbackPath) return std::string();
  // The slash belongs to the prefix so that "/channel-authx" does not match; "/channel-auth/" does
  // match but is refused below for its empty id.
  std::string prefix = std::string(kCallbackPath) + "/";
  if (trimmed.size() <= kCallbackPath.size() || !trimmed.starts_with(prefix)) {
    return base::fail("unsupported deep-link path");
  }
  std::string_view id = base::trimSpace(trimmed.substr(prefix.size()));
  if (id.empty() || id.find('/') != std::string_view::npos) return base::fail("unsupported deep-link path");
  if (!validSessionId(id)) return base::fail("invalid callback session id");
  return std::string(id);
}

std::string deepLinkErrorMessageFromQuery(const base::FormValues& query) {
  for (std::string_view key : {"error_message", "error_description", "error"}) {
    std::string value(base::trimSpace(firstValue(query, key)));
    if (value.empty()) continue;
    // Only the plain "error" key is treated as a flag; "error_message=true" is returned as the
    // text "true".
    if (key == "error" && base::toLowerAscii(value) == "true") return "authentication failed";
    return value;
  }
  return {};
}

base::Result<std::string> normalizeYouTubeAuthDeepLink(std::string_view raw) {
  auto url = parseLink(raw);
  if (!url) return base::fail(url.error());
  if (!equalsIgnoringCase(url->scheme, "zentri")) return base::fail("unsupported deep-link scheme");
  if (!url->hasAuthority || !equalsIgnoringCase(url->host, "zentrisync")) {
    return base::fail("unsupported deep-link host");
  }
  auto sessionId = parseYouTubeAuthCallbackPath(url->path);
  if (!sessionId) return base::fail(sessionId.error());
  base::FormValues query = url->query();
  std::string status(base::trimSpace(firstValue(query, "status_token")));
  std::string error = deepLinkErrorMessageFromQuery(query);
  // Either one is enough, and when both are present both are kept. Their limits apply to the
  // decoded, trimmed values.
  if (status.empty() && error.empty()) return base::fail("deep-link callback has no status or error");
  if (status.size() > kMaxStatusTokenBytes) return base::fail("status_token too long");
  if (error.size() > kMaxCallbackErrorBytes) return base::fail("error_message too long");

  base::FormValues canonical;
  if (!error.empty()) canonical.emplace_back("error_message", std::move(error));
  if (!status.empty()) canonical.emplace_back("status_token", std::move(status));
  std::string link(kCallbackLinkBase);
  // The id needs no escaping, since it consists of letters, digits, "_" and "-" only.
  if (!sessionId->empty()) link.append("/").append(*sessionId);
  return link + "?" + base::encodeForm(std::move(canonical));
}

base::Result<std::string> deepLinkSessionID(std::string_view raw) {
  // The whole callback is checked, so a link with a good session id but neither status nor error
  // fails here.
  auto link = normalizeYouTubeAuthDeepLink(raw);
  if (!link) return base::fail(link.error());
  auto url = base::parseUrl(*link);
  if (!url) return base::fail(url.error());
  return parseYouTubeAuthCallbackPath(url->path);
}

base::Result<std::pair<std::string, DeepLinkKind>> normalizeSupportedDeepLink(std::string_view raw) {
  // The two kinds need different hosts, so no link fits both. The specific reasons of both
  // attempts are discarded.
  if (auto callback = normalizeYouTubeAuthDeepLink(raw)) {
    return std::pair{std::move(*callback), DeepLinkKind::channelAuthCallback};
  }
  if (auto token = normalizeTokenImportDeepLink(raw))
    return std::pair{std::move(*token), DeepLinkKind::tokenImport};
  return base::fail("unsupported deep-link URL");
}

std::string sanitizeDeepLinkForLog(std::string_view raw) {
  std::string_view link = base::trimSpace(raw);
  if (link.empty()) return {};
  constexpr std::string_view kMaskedToken = "zentri://token/****";
  // Tested on the text before parsing, so that a token link the parser refuses is masked too.
  if (base::toLowerAscii(link).starts_with(kTokenLinkPrefix)) return std::string(kMaskedToken);
  auto url = base::parseUrl(link);
  if (!url) return "invalid-deep-link";
  if (equalsIgnoringCase(url->scheme, "zentri")) {
    // However it is spelt, a token link shows no token.
    if (!url->hasAuthority) return "invalid-deep-link";
    std::string host = base::toLowerAscii(url->host);
    // The second test catches a host that still carries a port, as in "token:80".
    if (host == "token" || host.starts_with("token:")) return std::string(kMaskedToken);
  }
  base::FormValues query = url->query();
  bool hasStatus = !firstValue(query, "status_token").empty();
  std::string error(base::trimSpace(firstValue(query, "error_message")));
  base::FormValues logged;
  for (auto& [key, value] : query) {
    if (key == "status_token" && hasStatus) continue;
    // A long text is left out here and added again, shortened, after the loop: 130 bytes become
    // the first 120 and "...". A short one stays as it is.
    if (key == "error_message" && error.size() > kLoggedErrorBytes) continue;
    logged.emplace_back(key, value);
  }
  if (hasStatus) logged.emplace_back("status_token", "****");
  if (error.size() > kLoggedErrorBytes)
    logged.emplace_back("error_message", error.substr(0, kLoggedErrorBytes) + "...");
  url->rawQuery = base::encodeForm(std::move(logged));
  return url->toStringWithoutUserinfo();
}

}  // namespace desktopapp
