// The ordered filters of one channel. The first rejection decides;
// "stop_proceed" accepts without asking later filters. Shared by every task
// that handles a video of the channel; the list is fixed once assembled.
#pragma once

#include <memory>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "library/intake/video_matcher.h"

namespace library {

class MatchPipeline {
 public:
  explicit MatchPipeline(base::Context stopCtx) : stopCtx_(std::move(stopCtx)) {}

  // Assembly only: not safe while ApplyAll runs.
  void Append(std::shared_ptr<VideoMatcher> matcher) { matchers_.push_back(std::move(matcher)); }

  // "proceed", or the first rejection. Before each filter the stop signal
  // is tested: once it has ended the answer is an error "context already
  // cancelled: ..." (verdict "cancel"). A filter's error is passed on as it
  // is.
  [[nodiscard]] base::Result<MatchResult> ApplyAll(const IncomingVideo& video) const;

  // ClearCache of every filter that keeps a remote list, in order.
  void ClearCaches() const;

  const std::vector<std::shared_ptr<VideoMatcher>>& matchers() const { return matchers_; }
  const base::Context& stopContext() const { return stopCtx_; }

 private:
  base::Context stopCtx_;
  std::vector<std::shared_ptr<VideoMatcher>> matchers_;
};

// The error of a pipeline whose stop signal has ended.
base::Error pipelineCancelled(const base::Context& stopCtx);

}  // namespace library
