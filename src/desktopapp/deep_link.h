// The program's own links, "zentri://...": the token import that web pages
// hand to the program, and the callback that ends a YouTube channel
// authorisation started from it. Each is checked against its grammar and
// rewritten to one canonical form; error texts are the ones shown to the
// user. Links are outside input: nothing here trusts them, and no error
// quotes one (a link may carry a token).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/url_encoding.h"

namespace desktopapp {

enum class DeepLinkKind { channelAuthCallback = 1, tokenImport = 2 };

inline constexpr size_t kMaxDeepLinkBytes = 2048;
inline constexpr size_t kMaxDeepLinkTokenBytes = 1024;
inline constexpr size_t kMaxStatusTokenBytes = 512;
inline constexpr size_t kMaxCallbackErrorBytes = 1000;

// "zentri://token/<token>", scheme and host in any case; the token is
// decoded twice (as the address and as a path segment), stripped of quotes
// and white space, and must be 1 to 1024 printable ASCII characters.
[[nodiscard]] base::Result<std::string> normalizeTokenImportDeepLink(std::string_view raw);
[[nodiscard]] base::Result<std::string> tokenFromDeepLink(std::string_view raw);

// "zentri://zentrisync/channel-auth[/<session id>]?..." with a status token
// or an error text; canonical: only "error_message" and "status_token", in
// that order.
[[nodiscard]] base::Result<std::string> normalizeYouTubeAuthDeepLink(std::string_view raw);
// The callback's session id; empty when it has none.
[[nodiscard]] base::Result<std::string> deepLinkSessionID(std::string_view raw);
[[nodiscard]] base::Result<std::string> parseYouTubeAuthCallbackPath(std::string_view path);
// The first non-empty of "error_message", "error_description" and "error";
// "error=true" reads as "authentication failed".
std::string deepLinkErrorMessageFromQuery(const base::FormValues& query);

// The callback when it is one, else the token import; any other text is
// "unsupported deep-link URL".
[[nodiscard]] base::Result<std::pair<std::string, DeepLinkKind>> normalizeSupportedDeepLink(
    std::string_view raw);

// A form of a link that is safe to log: tokens and status tokens as "****",
// a long error text cut to 120 bytes, anything unreadable as
// "invalid-deep-link".
std::string sanitizeDeepLinkForLog(std::string_view raw);

}  // namespace desktopapp
