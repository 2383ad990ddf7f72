// The table of videos with running work: which stage signal each runs under,
// so that a channel's work can be cancelled and a resume can tell orphaned
// rows from rows a worker still holds.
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
  return TrackedVideoWork(work.ctx, [this, videoID, token, cancel = work.cancel] {
    {
      std::lock_guard lock(activeVideoWorkMu_);
      // A newer run of the same video keeps its entry.
      auto it = activeVideoWork_.find(videoID);
      if (it != activeVideoWork_.end() && it->second.token == token) activeVideoWork_.erase(it);
    }
    activeVideoWorkEnded_.notify_all();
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
  for (const base::CancelFunc& cancel : cancels) cancel();
  return cancels.size();
}

bool Library::cancelTrackedVideoWorkAndWait(int64_t videoID, base::Duration wait) {
  std::unique_lock lock(activeVideoWorkMu_);
  auto it = activeVideoWork_.find(videoID);
  if (it == activeVideoWork_.end()) return true;
  const uint64_t token = it->second.token;
  const base::CancelFunc cancel = it->second.cancel;
  lock.unlock();
  cancel();

  // The entry stays until the stage returned and its worker ended it.
  auto ended = [&] {
    auto entry = activeVideoWork_.find(videoID);
    return entry == activeVideoWork_.end() || entry->second.token != token || stop_.ctx.done();
  };
  base::Registration onStop = stop_.ctx.onDone([this] {
    std::lock_guard woken(activeVideoWorkMu_);
    activeVideoWorkEnded_.notify_all();
  });
  lock.lock();
  return activeVideoWorkEnded_.wait_for(lock, wait, ended);
}

}  // namespace library
