// Links handed to the program by the browser or a second instance
// ("zentri://..."), and the address and form texts under them. A link is
// never quoted whole into a log: its safe form hides every token.
#include "desktopapp/deep_link.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "base/url.h"
#include "base/url_encoding.h"
#include "support/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  if (auto link = desktopapp::normalizeSupportedDeepLink(raw)) {
    auto again = desktopapp::normalizeSupportedDeepLink(link->first);
    fuzz::require(again.has_value() && *again == *link, "a canonical link is its own canonical form");
    if (link->second == desktopapp::DeepLinkKind::tokenImport) {
      auto token = desktopapp::tokenFromDeepLink(raw);
      fuzz::require(token.has_value() && !token->empty(), "a token link gives its token");
      fuzz::require(desktopapp::sanitizeDeepLinkForLog(raw) == "zentri://token/****",
                    "the log form hides the token");
    }
  }
  (void)desktopapp::deepLinkSessionID(raw);
  (void)desktopapp::parseYouTubeAuthCallbackPath(raw);
  (void)desktopapp::sanitizeDeepLinkForLog(raw);
  if (auto url = base::parseUrl(raw)) (void)url->query();
  if (auto form = base::decodeForm(raw)) (void)desktopapp::deepLinkErrorMessageFromQuery(*form);
  return 0;
}
