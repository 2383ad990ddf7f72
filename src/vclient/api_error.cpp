/*
 * Renders an unexpected REST status as text and packs it with its details into one error.
 */
#include "vclient/api_error.h"

#include <fmt/format.h>

#include "base/strings.h"

namespace vclient {

std::string APIError::Text() const {
  std::string text = fmt::format("api request failed: {} {} returned status {}", Method, Path, StatusCode);
  std::string_view body = base::trimSpace(Body);
  if (!body.empty()) text.append(": ").append(body);
  return text;
}

// The text is built first, because details is moved into the payload afterwards.
base::Error makeAPIError(APIError details) {
  std::string text = details.Text();
  return base::Error::withPayload(std::move(text), std::move(details));
}

}  // namespace vclient
