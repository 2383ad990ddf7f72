#include "iaping/api_error.h"

namespace iaping {

base::Error makeAPIError(std::string message) {
  std::string text = "iapi error: " + message;
  return base::Error::withIdentity(std::move(text), ErrAPI).attach(APIError{std::move(message)});
}

base::Error makeZentrisyncAuthError(std::string message) {
  std::string text = "zentrisync auth error: " + message;
  // ErrAPI as a cause makes the auth error answer to it as well.
  return base::Error::withIdentity(std::move(text), ErrZentrisyncAuth, {ErrAPI})
      .attach(ZentrisyncAuthError{APIError{std::move(message)}});
}

base::Error errorFromEnvelopeText(std::string message) {
  if (message == kTokenAuthenticationFailed) return makeZentrisyncAuthError(std::move(message));
  return makeAPIError(std::move(message));
}

}  // namespace iaping
