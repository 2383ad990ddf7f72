// One open SQLite connection of a handle's pool, used by one task at a time.
//
// Opening applies the data source's pragmas. While a statement runs, the
// connection knows its Context: a progress handler ends the statement when
// the Context ends, and a busy handler of our own sleeps between retries
// of a locked database, waking early when the Context ends and giving up at
// the statement's busy deadline (the busy time-out of the data source from
// the statement's start). Prepared statements are cached by their text.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/context.h"
#include "base/error.h"
#include "library/db/data_source.h"

namespace db {

class SqliteConnection {
  struct CacheEntry {
    std::string sql;
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
  };
  using CacheList = std::list<CacheEntry>;

 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // A statement taken from the cache (or prepared for one use); give it
  // back with `release`.
  struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    // Text of the statements that follow the first one, if any.
    std::string_view tail;
    std::optional<CacheList::iterator> entry;
  };

  [[nodiscard]] static base::Result<std::unique_ptr<SqliteConnection>> open(const DataSource& source,
                                                                            const base::Context& ctx);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  sqlite3* handle() const { return db_; }
  std::chrono::milliseconds busyTimeout() const { return busyTimeout_; }

  // The first statement of `sql`; `stmt` stays null for a text without any.
  [[nodiscard]] base::Result<Prepared> prepare(std::string_view sql);
  // Resets the statement and returns it to the cache (or finalizes it).
  void release(Prepared& prepared);

  // Marks the start and the end of a statement run under `ctx`, which
  // must outlive the run.
  void enter(const base::Context& ctx, Deadline busyDeadline);
  void leave();
  // The error for a failed call: the Context's own when its end stopped
  // the statement, else SQLite's.
  base::Error errorFor(int rc) const;
  // Called after a statement ran; picks up a busy time-out it changed.
  void noteExecuted(std::string_view sql);

  // Runs a whole statement text without parameters, outside the cache.
  [[nodiscard]] base::Status execute(std::string_view sql);

 private:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  [[nodiscard]] base::Status applyPragmas(const DataSource& source);
  void installBusyHandler();
  void evictUnused();

  static int onBusy(void* self, int count);
  static int onProgress(void* self);
  bool waitWhileBusy(int count);

  sqlite3* db_ = nullptr;
  std::chrono::milliseconds busyTimeout_{0};
  const base::Context* ctx_ = nullptr;
  Deadline busyDeadline_{};
  bool interrupted_ = false;
  CacheList cache_;  // most recently used first
  std::unordered_map<std::string_view, CacheList::iterator> cacheIndex_;
};

}  // namespace db
