// The credential the upload service expects for one account and channel,
// on its REST interface and on its resumable-upload endpoint alike.
#pragma once

#include <string>
#include <string_view>

#include "base/http/request.h"

namespace auth {

// Standard padded Base64 of "<account token>:<channel id>", the bytes taken
// as they are (a token holding ":" is encoded unchanged).
std::string GenerateToken(std::string_view token, std::string_view channelID);

// "Authorization: Bearer <token>", replacing any earlier value.
void SetToken(http::Request& request, std::string_view token);

}  // namespace auth
