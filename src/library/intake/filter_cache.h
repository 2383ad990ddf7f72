// The persistent mirror of the remote filter lists (table "filter_cache"):
// one row per source ("iapi", "vessor"), YouTube channel and video, so a
// fresh start can use a list saved less than its expiry ago without asking
// the service again.
//
// The engine holds one as a shared pointer; a null pointer is the absent
// cache, on which every operation succeeds without effect. Each call runs
// under the given time-out counted from the given signal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time_text.h"
#include "library/db/database.h"

namespace library {

inline constexpr std::string_view kFilterSourceIAPI = "iapi";
inline constexpr std::string_view kFilterSourceVessor = "vessor";

struct FilterCacheEntry {
  std::string VideoID;
  std::string Status;
  std::string FailureReason;
  base::TimePoint UpdatedAt = base::kZeroTime;  // not written by save
};

class FilterCache {
 public:
  FilterCache(std::shared_ptr<db::Database> db, base::Duration timeout, base::Context stopCtx,
              base::Clock& clock = base::realClock())
      : db_(std::move(db)), timeout_(timeout), stopCtx_(std::move(stopCtx)), clock_(clock) {}

  struct Loaded {
    std::vector<FilterCacheEntry> entries;
    base::TimePoint newest = base::kZeroTime;  // zero without entries
  };
  [[nodiscard]] base::Result<Loaded> load(std::string_view source, std::string_view channelID) const;

  // Replaces the rows of the source and channel with `entries`, in one
  // transaction, all stamped with the current time. An entry whose video
  // id comes again later in the list is left out, so the later one is kept
  // (as the in-memory store keeps it).
  [[nodiscard]] base::Status save(std::string_view source, std::string_view channelID,
                                  const std::vector<FilterCacheEntry>& entries) const;

  [[nodiscard]] base::Status clear(std::string_view source, std::string_view channelID) const;
  [[nodiscard]] base::Status clearAll() const;

 private:
  std::shared_ptr<db::Database> db_;
  base::Duration timeout_;
  base::Context stopCtx_;
  base::Clock& clock_;
};

// Empties the whole cache; ok for an absent cache.
[[nodiscard]] base::Status clearAllFilterCache(const std::shared_ptr<FilterCache>& cache);

// Empties the whole cache of a database while no engine runs.
[[nodiscard]] base::Status ClearFilterCache(std::shared_ptr<db::Database> db, base::Duration timeout);

}  // namespace library
