// One HTTP response: the final one, after any redirects that were followed.
#pragma once

#include <string>

#include "base/http/headers.h"

namespace http {

struct Response {
  int status = 0;
  Headers headers{};
  // Empty when the request streamed its body to a sink.
  std::string body{};
  // The address that answered, after redirects.
  std::string url{};
};

}  // namespace http
