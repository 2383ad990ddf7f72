// What the engine remembers of each channel's initial discovery between
// two checks: where the next window starts, which tabs have run out, and
// the count the page shows. Kept in memory only: a restart walks the
// channel again from the top, and the batch manager drops what is known.
//
// Each map has a lock of its own, because the page (a forced refresh, the
// progress view) and the listing's reports reach them besides the poll.
#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "library/engine/discovery_window.h"
#include "library/engine/library.h"

namespace library {

int64_t Library::getDiscoveryChunkCursor(int64_t channelID) {
  std::lock_guard lock(discoveryChunkCursorMu_);
  int64_t& cursor = discoveryChunkCursor_[channelID];
  if (cursor <= 0) cursor = 1;
  return cursor;
}

int64_t Library::advanceDiscoveryChunkCursor(int64_t channelID, int windowSize) {
  std::lock_guard lock(discoveryChunkCursorMu_);
  int64_t& cursor = discoveryChunkCursor_[channelID];
  cursor = std::max<int64_t>(cursor, 1) + discoveryWindowStep(windowSize);
  return cursor;
}

void Library::clearDiscoveryChunkCursor(int64_t channelID) {
  std::lock_guard lock(discoveryChunkCursorMu_);
  discoveryChunkCursor_.erase(channelID);
}

std::vector<std::string> Library::filterDiscoveryTabs(int64_t channelID, std::vector<std::string> tabs) {
  if (tabs.empty()) return tabs;
  std::lock_guard lock(discoveryTabStateMu_);
  auto state = discoveryTabState_.find(channelID);
  if (state == discoveryTabState_.end() || state->second.empty()) return tabs;
  const auto& exhausted = state->second;
  std::erase_if(tabs, [&](const std::string& tab) {
    auto it = exhausted.find(tab);
    return it != exhausted.end() && it->second;
  });
  return tabs;
}

void Library::updateDiscoveryTabState(int64_t channelID, int windowSize,
                                      const std::vector<downloader::Playlist>& listings) {
  if (windowSize <= 0) return;
  std::lock_guard lock(discoveryTabStateMu_);
  for (const downloader::Playlist& listing : listings) {
    if (listing.Videos.size() < static_cast<size_t>(windowSize))
      discoveryTabState_[channelID][listing.Tab] = true;
  }
}

void Library::clearDiscoveryTabState(int64_t channelID) {
  std::lock_guard lock(discoveryTabStateMu_);
  discoveryTabState_.erase(channelID);
}

void Library::startDiscoveryProgress(int64_t channelID, const std::string& youtubeID,
                                     const std::string& title, const std::string& tab, int64_t windowStart,
                                     int64_t overlap) {
  const base::TimePoint now = clock_->now();
  std::unique_lock lock(discoveryProgressMu_);
  auto existing = discoveryProgress_.find(channelID);
  if (existing == discoveryProgress_.end()) {
    discoveryProgress_.emplace(channelID, DiscoveryProgress{.ChannelID = channelID,
                                                            .YoutubeID = youtubeID,
                                                            .ChannelTitle = title,
                                                            .Tab = tab,
                                                            .StartedAt = now,
                                                            .lastWindow = windowStart});
    return;
  }
  DiscoveryProgress& progress = existing->second;
  progress.YoutubeID = youtubeID;
  progress.ChannelTitle = title;
  if (!tab.empty()) progress.Tab = tab;
  // The same window listed again (a deferred batch) counts anew: the shown
  // number is an estimate, never used for decisions.
  if (overlap <= 0 || progress.Count <= 0 || windowStart <= 1 || windowStart == progress.lastWindow) {
    progress.baseCount = progress.Count;
  } else {
    progress.baseCount = overlap < progress.Count ? progress.Count - overlap : 0;
  }
  progress.lastWindow = windowStart;
  progress.lastRawCount = 0;
}

void Library::setDiscoveryProgress(int64_t channelID, const std::string& youtubeID, const std::string& title,
                                   const std::string& tab, int64_t count) {
  const base::TimePoint now = clock_->now();
  std::unique_lock lock(discoveryProgressMu_);
  auto [it, made] = discoveryProgress_.try_emplace(channelID);
  DiscoveryProgress& progress = it->second;
  if (made) {
    progress.ChannelID = channelID;
    progress.StartedAt = now;
  }
  progress.YoutubeID = youtubeID;
  progress.ChannelTitle = title;
  if (!tab.empty()) progress.Tab = tab;
  if (count < 0) return;
  // A running count that went down belongs to a new listing: what was
  // shown so far is carried over.
  if (count < progress.lastRawCount) progress.baseCount = progress.Count;
  progress.lastRawCount = count;
  progress.Count = count + progress.baseCount;
}

void Library::clearDiscoveryProgress(int64_t channelID) {
  std::unique_lock lock(discoveryProgressMu_);
  discoveryProgress_.erase(channelID);
}

void Library::clearDiscoveryState(int64_t channelID) {
  clearDiscoveryChunkCursor(channelID);
  clearDiscoveryTabState(channelID);
  clearDiscoveryProgress(channelID);
}

std::map<int64_t, DiscoveryProgress> Library::GetDiscoveryProgress() const {
  std::shared_lock lock(discoveryProgressMu_);
  return discoveryProgress_;
}

}  // namespace library
