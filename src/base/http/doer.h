// The one operation every HTTP transport offers, so that callers take a
// narrow interface and tests can hand them a scripted one.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "base/http/request.h"
#include "base/http/response.h"

namespace http {

class Doer {
 public:
  virtual ~Doer() = default;

  // Sends `request` and returns the final response whatever its status.
  // Safe to call from several threads at once.
  [[nodiscard]] virtual base::Result<Response> send(const base::Context& ctx, const Request& request) = 0;
};

}  // namespace http
