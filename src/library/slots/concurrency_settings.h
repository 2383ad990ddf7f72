// How many downloads and uploads may run at once.
//
// "separate" gives each pool a fixed slot count; "dynamic" gives both one
// total, which the pool resizer divides by the lengths of their queues.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace library {

using ConcurrencyMode = std::string;

inline constexpr std::string_view kConcurrencyDynamic = "dynamic";
inline constexpr std::string_view kConcurrencySeparate = "separate";

// What the resizer waits between two sizings when no interval is set.
inline constexpr int kDefaultResizeIntervalSec = 60;

inline const base::Error ErrDynamicMaxTotalTooSmall{"dynamic mode max total must be at least 2"};
inline const base::Error ErrInvalidConcurrencyMode{"invalid concurrency mode"};
inline const base::Error ErrDownloadsConcurrencyTooSmall{"downloads concurrency must be at least 1"};
inline const base::Error ErrUploadsConcurrencyTooSmall{"uploads concurrency must be at least 1"};

struct ConcurrencySettings {
  ConcurrencyMode Mode;
  int Downloads = 0;
  int Uploads = 0;
  int MaxTotal = 0;
  int ResizeIntervalSec = 0;

  friend bool operator==(const ConcurrencySettings&, const ConcurrencySettings&) = default;
};

// The settings as they are applied, or why they cannot be: the mode is
// compared exactly; "dynamic" needs a total of at least 2 and takes an
// interval below 1 as 60 s; "separate" needs at least one slot per pool.
[[nodiscard]] base::Result<ConcurrencySettings> validateConcurrencySettings(ConcurrencySettings settings);

}  // namespace library
