// The waits between attempts of metadata fetches and media downloads.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>

namespace downloader {

inline constexpr std::array<int, 3> kRetryWaitSeconds{5, 30, 60};

// The wait after the failed attempt with index `failedIndex` (from 0); the
// last entry serves every later attempt.
constexpr int retryWaitSeconds(int failedIndex) {
  return kRetryWaitSeconds[static_cast<size_t>(std::clamp(failedIndex, 0, 2))];
}

}  // namespace downloader
