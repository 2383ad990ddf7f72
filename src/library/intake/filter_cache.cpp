/*
 * Stores remote filter lists in the database and reads them back, keyed by source and channel. A
 * save replaces the whole list of its key in one write transaction, and a load returns the entries
 * with their newest time stamp, from which a caller can judge the list's age. Calls for one list
 * refuse an empty source or channel ID before touching the database.
 */
#include "library/intake/filter_cache.h"

#include <chrono>
#include <unordered_set>

#include "library/db/queries/queries.h"
#include "library/db/tx.h"

namespace library {
namespace {

bool missingKey(std::string_view source, std::string_view channelID) {
  return source.empty() || channelID.empty();
}

base::TimePoint fromUnixSeconds(int64_t seconds) { return base::TimePoint(std::chrono::seconds(seconds)); }

// The entries with every video id once, each at its last place in the list.
std::vector<const FilterCacheEntry*> lastOfEachVideo(const std::vector<FilterCacheEntry>& entries) {
  // Holds pointers into `entries`, which must outlive the result.
  std::vector<const FilterCacheEntry*> kept;
  kept.reserve(entries.size());
  std::unordered_set<std::string_view> seen;
  // Walking backwards makes the first sighting of an id its last entry. For A1, B, A2 this
  // collects A2, B, and the reversal at the end gives B, A2.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (seen.insert(it->VideoID).second) kept.push_back(&*it);
  }
  return {kept.rbegin(), kept.rend()};
}

}  // namespace

base::Result<FilterCache::Loaded> FilterCache::load(std::string_view source,
                                                    std::string_view channelID) const {
  if (missingKey(source, channelID)) return base::fail("filter cache load requires source and channel ID");
  auto [ctx, cancel] = base::withTimeout(stopCtx_, timeout_);
  auto rows = queries::New(*db_).GetFilterCacheByChannelSource(
      ctx, {.Source = std::string(source), .ChannelYoutubeID = std::string(channelID)});
  cancel();
  if (!rows) return base::fail(rows.error());
  Loaded loaded;
  loaded.entries.reserve(rows->size());
  for (const queries::FilterCache& row : *rows) {
    base::TimePoint updated = fromUnixSeconds(row.UpdatedAt);
    // The zero check lets the first row set `newest` whatever its stamp; later rows only raise it.
    if (base::isZero(loaded.newest) || updated > loaded.newest) loaded.newest = updated;
    loaded.entries.push_back({row.VideoYoutubeID, row.Status, row.FailureReason, updated});
  }
  return loaded;
}

base::Status FilterCache::save(std::string_view source, std::string_view channelID,
                               const std::vector<FilterCacheEntry>& entries) const {
  if (missingKey(source, channelID)) return base::fail("filter cache save requires source and channel ID");
  auto [ctx, cancel] = base::withTimeout(stopCtx_, timeout_);
  const std::string sourceText(source), channel(channelID);
  // Taken once so that all rows of a save carry the same stamp. Fractions of a second are dropped,
  // matching the whole seconds load converts back.
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch()).count();
  base::Status saved = db::inTransaction(ctx, *db_, db::TxMode::write, [&](db::Tx& tx) -> base::Status {
    queries::Queries q = queries::New(tx);
    // The delete must come before the inserts and in the same transaction: if anything later
    // fails, the rollback brings the old list back. An empty `entries` leaves the key without
    // rows.
    if (auto deleted = q.DeleteFilterCacheByChannelSource(ctx, {sourceText, channel}); !deleted)
      return deleted;
    for (const FilterCacheEntry* entry : lastOfEachVideo(entries)) {
      auto inserted = q.InsertFilterCacheEntry(
          ctx, {sourceText, channel, entry->VideoID, entry->Status, entry->FailureReason, now});
      if (!inserted) return inserted;
    }
    return base::ok();
  });
  cancel();
  return saved;
}

base::Status FilterCache::clear(std::string_view source, std::string_view channelID) const {
  if (missingKey(source, channelID)) return base::fail("filter cache clear requires source and channel ID");
  auto [ctx, cancel] = base::withTimeout(stopCtx_, timeout_);
  base::Status cleared =
      queries::New(*db_).DeleteFilterCacheByChannelSource(ctx, {std::string(source), std::string(channelID)});
  cancel();
  return cleared;
}

base::Status FilterCache::clearAll() const {
  auto [ctx, cancel] = base::withTimeout(stopCtx_, timeout_);
  base::Status cleared = queries::New(*db_).ClearFilterCache(ctx);
  cancel();
  return cleared;
}

base::Status clearAllFilterCache(const std::shared_ptr<FilterCache>& cache) {
  return cache ? cache->clearAll() : base::ok();
}

base::Status ClearFilterCache(std::shared_ptr<db::Database> db, base::Duration timeout) {
  // The background context carries no stop signal, so only the time-out can end this call early.
  return FilterCache(std::move(db), timeout, base::Context::background()).clearAll();
}

}  // namespace library
