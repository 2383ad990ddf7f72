// An expiring in-memory list of remote records, indexed by their video id.
//
// The list comes from a refresher (the remote service), optionally from a
// loader at construction (the persistent filter cache) and goes to a saver
// after each refresh. A lookup of a list at least `expirationSeconds` old
// refreshes first; when that fails the old list stays in use and the next
// attempt waits another full period, so a service that is down never fails
// a lookup. Lookups share a read lock; the refresher and the saver run
// without any lock, and lookups of the old list go on meanwhile. Two
// lookups that find the list expired at once may both refresh; the later
// fill wins.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/log/logger.h"
#include "base/time_text.h"

namespace library {

// A record's key is its text form, which for both remote record types is
// its video id.
template <typename T>
concept StoreRecord = requires(const T& record) {
  { record.String() } -> std::convertible_to<std::string>;
};

template <StoreRecord T>
class RecordStore {
 public:
  struct Loaded {
    std::vector<T> values;
    base::TimePoint updated = base::kZeroTime;
  };
  using Refresher = std::function<base::Result<std::vector<T>>()>;
  using Loader = std::function<base::Result<Loaded>()>;
  using Saver = std::function<base::Status(const std::vector<T>&, base::TimePoint)>;

  struct Hooks {
    Refresher refresher;
    Loader loader;  // may be empty
    Saver saver;    // may be empty
  };

  // Fills the store from the loader when it gives records (refreshing at
  // once when they are already expired, keeping them if that fails), else
  // from the refresher, whose error is then the construction's.
  [[nodiscard]] static base::Result<std::unique_ptr<RecordStore>> create(Hooks hooks,
                                                                         int64_t expirationSeconds,
                                                                         base::Clock& clock,
                                                                         base::log::Logger logger) {
    std::unique_ptr<RecordStore> store(
        new RecordStore(std::move(hooks), expirationSeconds, clock, std::move(logger)));
    if (store->hooks_.loader) {
      auto loaded = store->hooks_.loader();
      if (loaded && !loaded->values.empty()) {
        store->set(std::move(loaded->values), loaded->updated);
        if (store->expired()) {
          if (auto refreshed = store->refresh(); !refreshed) {
            store->logger_.warn("filter cache refresh failed; using cached data",
                                {{"err", refreshed.error()}});
          }
        }
        return store;
      }
    }
    if (auto refreshed = store->refresh(); !refreshed) return base::fail(refreshed.error());
    return store;
  }

  // The record under `key`, after refreshing an expired list.
  std::optional<T> has(const std::string& key) {
    if (expired()) {
      if (auto refreshed = refresh(); !refreshed) {
        logger_.warn("failed to refresh filter cache", {{"err", refreshed.error()}});
        std::unique_lock lock(mu_);
        updated_ = clock_.now();
      }
    }
    std::shared_lock lock(mu_);
    auto it = valuesMap_.find(key);
    if (it == valuesMap_.end()) return std::nullopt;
    return it->second;
  }

  // Fetches the list; on success it replaces the stored one and goes to the
  // saver, whose failure is only logged.
  [[nodiscard]] base::Status refresh() {
    auto fresh = hooks_.refresher();
    if (!fresh) return base::fail(fresh.error());
    base::TimePoint now = clock_.now();
    std::vector<T> saved = hooks_.saver ? *fresh : std::vector<T>{};
    set(std::move(*fresh), now);
    if (hooks_.saver) {
      if (auto persisted = hooks_.saver(saved, now); !persisted) {
        logger_.warn("failed to persist filter cache", {{"err", persisted.error()}});
      }
    }
    return base::ok();
  }

  void set(std::vector<T> values, base::TimePoint updated) {
    std::unique_lock lock(mu_);
    setLocked(std::move(values), updated);
  }

  // Back to the never-filled state: the next lookup refreshes.
  void clear() {
    std::unique_lock lock(mu_);
    values_.clear();
    valuesMap_ = {};
    updated_ = base::kZeroTime;
  }

  // The list in the order its source delivered it.
  std::vector<T> values() const {
    std::shared_lock lock(mu_);
    return values_;
  }
  base::TimePoint updated() const {
    std::shared_lock lock(mu_);
    return updated_;
  }

 private:
  RecordStore(Hooks hooks, int64_t expirationSeconds, base::Clock& clock, base::log::Logger logger)
      : hooks_(std::move(hooks)),
        expirationSeconds_(expirationSeconds),
        clock_(clock),
        logger_(std::move(logger)) {}

  // A list never filled (zero time) is always expired; otherwise the age
  // counts in whole seconds, truncated.
  bool expired() const {
    std::shared_lock lock(mu_);
    if (base::isZero(updated_)) return true;
    auto age = std::chrono::duration_cast<std::chrono::seconds>(clock_.now() - updated_).count();
    return age >= expirationSeconds_;
  }

  // When the list holds one key twice, the later record wins.
  void setLocked(std::vector<T> values, base::TimePoint updated) {
    std::unordered_map<std::string, T> byKey;
    byKey.reserve(values.size());
    for (const T& record : values) byKey.insert_or_assign(std::string(record.String()), record);
    values_ = std::move(values);
    valuesMap_ = std::move(byKey);
    updated_ = updated;
  }

  const Hooks hooks_;
  const int64_t expirationSeconds_;
  base::Clock& clock_;
  const base::log::Logger logger_;

  mutable std::shared_mutex mu_;
  std::vector<T> values_;
  std::unordered_map<std::string, T> valuesMap_;
  base::TimePoint updated_ = base::kZeroTime;
};

}  // namespace library
