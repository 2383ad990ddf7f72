// A log writer that checks each finished line and drops it.
#pragma once

#include <string_view>

#include "base/log/writer.h"
#include "support/check.h"

namespace fuzz {

class NullWriter final : public base::log::Writer {
 public:
  [[nodiscard]] base::Status write(std::string_view block) override {
    // No input may end a line early or start one of its own.
    require(!block.empty() && block.find('\n') == block.size() - 1, "a log record is one line");
    return base::ok();
  }
};

}  // namespace fuzz
