// Captured output split into lines as a line reader would give them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace downloader {

// Lines without their line feed (and a carriage return before it); a final
// line without a line feed still counts. A line longer than `maxLineBytes`
// is the error proc::ErrLineTooLong.
[[nodiscard]] base::Result<std::vector<std::string>> splitOutputLines(std::string_view text,
                                                                      size_t maxLineBytes);

}  // namespace downloader
