/*
 * Wraps a failure the daemon reported in a base::Error for callers.
 */
#include "corvel/jsonrpc/error.h"

#include <fmt/format.h>

namespace corvel::jsonrpc {

base::Error Error::toError() const {
  return base::Error::withPayload(fmt::format("Error in daemon: {}", Message), *this);
}

}  // namespace corvel::jsonrpc
