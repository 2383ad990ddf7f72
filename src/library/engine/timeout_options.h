// The engine's time-outs.
#pragma once

#include <chrono>

#include "base/clock.h"

namespace library {

struct TimeoutOptions {
  // YouTube channel look-ups of the account import.
  base::Duration YoutubeAPI = std::chrono::seconds(120);
  // Every database call of the engine.
  base::Duration DB = std::chrono::seconds(30);
  // One package upload.
  base::Duration Upload = std::chrono::hours(6);
  // The engine's sync API calls.
  base::Duration IAPI = std::chrono::seconds(30);
};

}  // namespace library
