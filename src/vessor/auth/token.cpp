/*
 * Builds the bearer credential and puts it on a request; SetToken adds no encoding, so it takes a
 * finished string such as GenerateToken returns.
 */
#include "vessor/auth/token.h"

#include "base/base64.h"

namespace auth {

std::string GenerateToken(std::string_view token, std::string_view channelID) {
  std::string credential;
  credential.reserve(token.size() + 1 + channelID.size());
  credential.append(token).append(":").append(channelID);
  return base::encodeBase64(credential, base::Base64::kStd);
}

void SetToken(http::Request& request, std::string_view token) {
  request.headers.set("Authorization", "Bearer " + std::string(token));
}

}  // namespace auth
