// A byte sink for finished log lines. Each call gets one whole line, and a
// writer writes it as one block under its own lock, so lines from several
// threads never interleave.
#pragma once

#include <string_view>

#include "base/error.h"

namespace base::log {

class Writer {
 public:
  virtual ~Writer() = default;

  // Writes all of `block` or fails.
  [[nodiscard]] virtual Status write(std::string_view block) = 0;
};

}  // namespace base::log
