// The remote list behind the two service filters: an expiring record store
// filled by the service and mirrored under one source of the filter cache.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/log/logger.h"
#include "library/intake/filter_cache.h"
#include "library/intake/record_store.h"

namespace library {

// The remote lists expire after ten minutes.
inline constexpr int64_t kRemoteListExpirySeconds = 600;

template <StoreRecord T>
class RemoteList {
 public:
  struct Codec {
    std::string_view source;  // "iapi" or "vessor"
    std::function<T(const FilterCacheEntry&)> fromEntry;
    std::function<FilterCacheEntry(const T&)> toEntry;
  };

  // The list from the cache when it holds rows for the channel, else from
  // the service; fails only when neither gives one.
  [[nodiscard]] static base::Result<std::unique_ptr<RemoteList>> create(
      typename RecordStore<T>::Refresher refresher, std::shared_ptr<FilterCache> cache, std::string channelID,
      Codec codec, base::Clock& clock, base::log::Logger logger) {
    typename RecordStore<T>::Hooks hooks;
    hooks.refresher = std::move(refresher);
    if (cache) {
      hooks.loader = [cache, channelID, codec]() -> base::Result<typename RecordStore<T>::Loaded> {
        auto loaded = cache->load(codec.source, channelID);
        if (!loaded) return base::fail(loaded.error());
        typename RecordStore<T>::Loaded records;
        records.updated = loaded->newest;
        records.values.reserve(loaded->entries.size());
        for (const FilterCacheEntry& entry : loaded->entries)
          records.values.push_back(codec.fromEntry(entry));
        return records;
      };
      hooks.saver = [cache, channelID, codec](const std::vector<T>& values, base::TimePoint) -> base::Status {
        std::vector<FilterCacheEntry> entries;
        entries.reserve(values.size());
        for (const T& value : values) entries.push_back(codec.toEntry(value));
        return cache->save(codec.source, channelID, entries);
      };
    }
    auto store = RecordStore<T>::create(std::move(hooks), kRemoteListExpirySeconds, clock, std::move(logger));
    if (!store) return base::fail(store.error());
    return std::unique_ptr<RemoteList>(
        new RemoteList(std::move(*store), std::move(cache), std::move(channelID), codec.source));
  }

  std::optional<T> has(const std::string& videoID) { return store_->has(videoID); }

  // Forgets the list in memory and the channel's cached rows (a failure to
  // delete them is ignored: the next fetch replaces them anyway).
  void clear() {
    store_->clear();
    if (cache_ && !channelID_.empty()) (void)cache_->clear(source_, channelID_);
  }

  RecordStore<T>& store() { return *store_; }

 private:
  RemoteList(std::unique_ptr<RecordStore<T>> store, std::shared_ptr<FilterCache> cache, std::string channelID,
             std::string_view source)
      : store_(std::move(store)),
        cache_(std::move(cache)),
        channelID_(std::move(channelID)),
        source_(source) {}

  std::unique_ptr<RecordStore<T>> store_;
  std::shared_ptr<FilterCache> cache_;
  std::string channelID_;
  std::string_view source_;
};

}  // namespace library
