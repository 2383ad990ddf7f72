// The one table that decides whether a failed metadata fetch, metadata
// refresh or download says something lasting about the video (members only,
// private, removed, not live yet, ...), so that the video is skipped and
// looked at again later instead of being marked failed.
#pragma once

#include <optional>

#include "base/clock.h"
#include "base/error.h"
#include "library/slots/skip_kind.h"

namespace library {

struct SkipClassification {
  SkipKind kind;                                   // empty when the error is no skip
  base::Duration recheckAfter = base::Duration{};  // zero: never rechecked automatically
  bool skip = false;
  // The caller passes the error on after skipping (a bot check, so that the
  // metadata limiter counts it).
  bool propagate = false;

  friend bool operator==(const SkipClassification&, const SkipClassification&) = default;
};

// The first matching row decides: the fixed yt-dlp failures by identity
// (through any wrapping), the listing filter's text, then a full disk.
SkipClassification classifySkipError(const std::optional<base::Error>& err);

}  // namespace library
