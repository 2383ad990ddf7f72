// A REST call of the upload service that got an unexpected status.
//
// Callers find the status code with base::as<vclient::APIError>(err).
#pragma once

#include <string>

#include "base/error.h"

namespace vclient {

struct APIError {
  std::string Method{};  // "GET" or "DELETE"
  std::string Path{};    // after the base address and the version prefix
  int StatusCode = 0;
  std::string Body{};  // as received

  // "api request failed: GET /uploads/UC1/ returned status 404", then ": "
  // and the trimmed body when that is not empty.
  std::string Text() const;
};

base::Error makeAPIError(APIError details);

}  // namespace vclient
