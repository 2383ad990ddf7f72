// Receives a response body as it arrives, for bodies too large to hold in
// memory (downloads written to a file, with progress).
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/http/headers.h"

namespace http {

class BodySink {
 public:
  virtual ~BodySink() = default;

  // Called once per response, when its status and header fields are in and
  // before its first body byte (also when the body is empty).
  [[nodiscard]] virtual base::Status begin(int status, const Headers& headers) {
    (void)status;
    (void)headers;
    return base::ok();
  }

  // A failure ends the transfer; the request then fails with this error.
  [[nodiscard]] virtual base::Status write(std::string_view chunk) = 0;
};

}  // namespace http
