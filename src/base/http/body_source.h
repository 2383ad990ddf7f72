// A request body produced piece by piece while it is sent, so large bodies
// are never held whole and a throttle or a byte counter can sit in `read`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/context.h"
#include "base/error.h"
#include "base/http/errors.h"

namespace http {

class BodySource {
 public:
  virtual ~BodySource() = default;

  // Fills up to `buffer.size()` bytes and returns how many; 0 means the end.
  // A read may wait (a throttle does), but only on `ctx`, so that a
  // cancelled request ends promptly.
  [[nodiscard]] virtual base::Result<size_t> read(const base::Context& ctx, std::span<char> buffer) = 0;

  // The number of bytes the source will give, sent as Content-Length; without
  // it the body is sent in chunks.
  virtual std::optional<uint64_t> size() const = 0;

  // Whether rewind can bring the source back to its first byte, so the body
  // may be sent again (a redirect that keeps the method, a retry).
  virtual bool rewindable() const { return false; }
  [[nodiscard]] virtual base::Status rewind() { return base::fail(ErrBodyNotRewindable); }
};

}  // namespace http
