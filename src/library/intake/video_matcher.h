// One filter of a match pipeline, and the filters that keep a remote list
// which can be emptied.
#pragma once

#include "base/error.h"
#include "library/intake/incoming_video.h"
#include "library/intake/match_result.h"

namespace library {

class VideoMatcher {
 public:
  virtual ~VideoMatcher() = default;
  // The filter's verdict; an error stands for the verdict "cancel". Safe to
  // call from several threads at once.
  [[nodiscard]] virtual base::Result<MatchResult> Match(const IncomingVideo& video) = 0;
};

class CacheResetter {
 public:
  virtual ~CacheResetter() = default;
  // Forgets the remote list (memory and persistent cache), so that the next
  // lookup fetches it afresh.
  virtual void ClearCache() = 0;
};

}  // namespace library
