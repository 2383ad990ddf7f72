// A failure the daemon reported in its reply.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace corvel::jsonrpc {

struct Error {
  std::int64_t Code = 0;
  // The "name" of the reply error's "data" object, when it has a text one.
  std::string Name;
  std::string Message;

  // "Error in daemon: " and the message, carrying this record for base::as.
  base::Error toError() const;
};

}  // namespace corvel::jsonrpc
