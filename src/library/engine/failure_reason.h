// The one-line reason stored with a failed video (statuses 13, 23, 33) and
// sent with its failure event.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/error.h"

namespace library {

inline constexpr size_t kFailureReasonMaxBytes = 240;

// The error's first line, trimmed; past 240 bytes it is cut at the last
// character boundary within them, trimmed at its end and followed by "...".
// Empty for no error.
std::string compactFailureReason(const std::optional<base::Error>& err);

// What a failure stores: the compact reason, or the whole text when the
// compact one is empty.
std::string failureReasonOf(const base::Error& err);

}  // namespace library
