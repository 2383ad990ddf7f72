// The table of videos with running work: which stage signal each runs under,
// so that a channel's work can be cancelled and a resume can tell orphaned
// rows from rows a worker still holds.
#include <chrono>
#include <vector>

#include "library/engine/library.h"

namespace library {

TrackedVideoWork Library::beginTrackedVideoWork(int64_t channelID, int64_t videoID,
                                                const base::Context& parent) {
  base::CancelableContext work = base::withCancel(parent);
  uint64_t token = 0;
  {
    std::lock_guard lock(activeVideoWorkMu_);
    token = ++activeVideoWorkToken_;
    activeVideoWork_[videoID] = activeVideoWork{channelID, work.cancel, token};
  }
  activeVideoWorkChanged_.notify_all();
  return TrackedVideoWork(work.ctx, [this, videoID, token, cancel = work.cancel] {
    {
      std::lock_guard lock(activeVideoWorkMu_);
      // A newer run of the same video keeps its entry.
      auto it = activeVideoWork_.find(videoID);
      if (it != activeVideoWork_.end() && it->second.token == token) activeVideoWork_.erase(it);
    }
    activeVideoWorkChanged_.notify_all();
    cancel();
  });
}

size_t Library::ActiveVideoWorkCount() const {
  std::lock_guard lock(activeVideoWorkMu_);
  return activeVideoWork_.size();
}

size_t Library::cancelTrackedVideoWorkByChannel(int64_t channelID) {
  std::vector<base::CancelFunc> cancels;
  {
    std::lock_guard lock(activeVideoWorkMu_);
    for (auto it = activeVideoWork_.begin(); it != activeVideoWork_.end();) {
      if (it->second.channelID == channelID) {
        cancels.push_back(it->second.cancel);
        it = activeVideoWork_.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (!cancels.empty()) activeVideoWorkChanged_.notify_all();
  for (const base::CancelFunc& cancel : cancels) cancel();
  return cancels.size();
}

bool Library::takeVideoBackFromWorker(int64_t videoID, base::Duration wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  base::Registration onStop = stop_.ctx.onDone([this] {
    std::lock_guard woken(activeVideoWorkMu_);
    activeVideoWorkChanged_.notify_all();
  });
  std::unique_lock lock(activeVideoWorkMu_);
  uint64_t cancelledToken = 0;
  while (!stop_.ctx.done()) {
    auto work = activeVideoWork_.find(videoID);
    // Work that began after the pick (or a newer run) is cancelled too.
    if (work != activeVideoWork_.end() && work->second.token != cancelledToken) {
      cancelledToken = work->second.token;
      base::CancelFunc cancel = work->second.cancel;
      lock.unlock();
      cancel();
      lock.lock();
      continue;
    }
    // The tracked entry stays until the stage returned, the held mark
    // until the worker wrote its outcome.
    if (work == activeVideoWork_.end() && !heldVideos_.contains(videoID)) return true;
    if (activeVideoWorkChanged_.wait_until(lock, deadline) == std::cv_status::timeout) return false;
  }
  return true;
}

}  // namespace library
