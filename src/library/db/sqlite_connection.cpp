#include "library/db/sqlite_connection.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <thread>

#include "base/strings.h"
#include "library/db/sqlite_error.h"
#include "platform/private_file.h"

namespace db {
namespace {

// Statements kept prepared per connection; the catalogue needs fewer.
constexpr size_t kCacheCapacity = 128;
// Virtual machine steps between two looks at the statement's Context.
constexpr int kProgressSteps = 1000;
// Sleeps between retries of a locked database, as SQLite's own handler.
constexpr std::array<int, 12> kBusyDelaysMs = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};

bool isBlank(std::string_view text) { return base::trimSpace(text).empty(); }

// The database holds sync tokens: its file is created owner-only before
// SQLite opens it (SQLite gives its -wal and -shm files the same mode), and
// files that others could read are narrowed. Closing any descriptor of the
// file drops every POSIX lock this process holds on it, those of the
// connections already open included, so an existing file is narrowed by
// its path and only a file that does not exist yet is opened here. A
// failure here is left for SQLite to report when it opens the file.
void makeOwnerOnly(const std::string& path) {
  if (path.empty() || path == ":memory:") return;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && !ec) {
    (void)platform::openPrivateFile(path, O_RDWR, platform::Creation::Exclusive);
  }
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::path file = path + suffix;
    auto status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(status)) continue;
    constexpr auto kOthers = std::filesystem::perms::group_all | std::filesystem::perms::others_all;
    if ((status.permissions() & kOthers) == std::filesystem::perms::none) continue;
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
  }
}

bool startsWithIgnoringCase(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerPrefix[i]) return false;
  }
  return true;
}

// "pragma busy_timeout = 5000" or "PRAGMA busy_timeout(5000)", not a read.
bool setsBusyTimeout(std::string_view sql) {
  constexpr std::string_view kPrefix = "pragma busy_timeout";
  sql = base::trimSpace(sql);
  if (!startsWithIgnoringCase(sql, kPrefix)) return false;
  std::string_view rest = base::trimSpace(sql.substr(kPrefix.size()));
  return rest.starts_with('=') || rest.starts_with('(');
}

bool setsBusyTimeoutPragma(std::string_view pragma) {
  return startsWithIgnoringCase(base::trimSpace(pragma), "busy_timeout");
}

}  // namespace

base::Result<std::unique_ptr<SqliteConnection>> SqliteConnection::open(const DataSource& source,
                                                                       const base::Context& ctx) {
  if (!source.isUri) makeOwnerOnly(source.fileName);
  sqlite3* raw = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;
  int rc = sqlite3_open_v2(source.fileName.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    base::Error err = sqliteError(raw, rc);
    sqlite3_close_v2(raw);
    return base::fail(err);
  }
  std::unique_ptr<SqliteConnection> conn(new SqliteConnection(raw));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_progress_handler(raw, kProgressSteps, &SqliteConnection::onProgress, conn.get());
  conn->enter(ctx, std::chrono::steady_clock::now());
  base::Status applied = conn->applyPragmas(source);
  conn->leave();
  if (!applied) return base::fail(applied.error());
  return conn;
}

SqliteConnection::~SqliteConnection() {
  for (CacheEntry& entry : cache_) sqlite3_finalize(entry.stmt);
  sqlite3_close_v2(db_);
}

base::Status SqliteConnection::applyPragmas(const DataSource& source) {
  // The pragmas come busy_timeout first, so every other one already runs
  // under our busy handler.
  bool handlerInstalled = false;
  for (const std::string& pragma : source.pragmas) {
    if (!handlerInstalled && !setsBusyTimeoutPragma(pragma)) {
      installBusyHandler();
      handlerInstalled = true;
    }
    if (auto done = execute("pragma " + pragma); !done) return done;
  }
  if (!handlerInstalled) installBusyHandler();
  return base::ok();
}

// Takes over SQLite's busy time-out (set by a pragma) as our own and puts
// our handler in the place of SQLite's.
void SqliteConnection::installBusyHandler() {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, "pragma busy_timeout", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    busyTimeout_ = std::chrono::milliseconds(sqlite3_column_int64(stmt, 0));
  }
  sqlite3_finalize(stmt);
  sqlite3_busy_handler(db_, &SqliteConnection::onBusy, this);
  if (ctx_) busyDeadline_ = std::chrono::steady_clock::now() + busyTimeout_;
}

base::Result<SqliteConnection::Prepared> SqliteConnection::prepare(std::string_view sql) {
  if (auto found = cacheIndex_.find(sql); found != cacheIndex_.end() && !found->second->inUse) {
    auto entry = found->second;
    entry->inUse = true;
    cache_.splice(cache_.begin(), cache_, entry);
    return Prepared{entry->stmt, {}, entry};
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                              &tail);
  if (rc != SQLITE_OK) return base::fail(errorFor(rc));
  std::string_view rest(tail, sql.data() + sql.size() - tail);
  if (stmt == nullptr || !isBlank(rest) || cacheIndex_.contains(sql)) return Prepared{stmt, rest, {}};

  cache_.push_front(CacheEntry{std::string(sql), stmt, true});
  cacheIndex_.emplace(cache_.front().sql, cache_.begin());
  evictUnused();
  return Prepared{stmt, {}, cache_.begin()};
}

void SqliteConnection::evictUnused() {
  for (auto it = cache_.end(); cache_.size() > kCacheCapacity && it != cache_.begin();) {
    --it;
    if (it->inUse) continue;
    sqlite3_finalize(it->stmt);
    cacheIndex_.erase(it->sql);
    it = cache_.erase(it);
  }
}

void SqliteConnection::release(Prepared& prepared) {
  if (prepared.stmt == nullptr) return;
  sqlite3_reset(prepared.stmt);
  sqlite3_clear_bindings(prepared.stmt);
  if (prepared.entry) {
    (*prepared.entry)->inUse = false;
  } else {
    sqlite3_finalize(prepared.stmt);
  }
  prepared = Prepared{};
}

void SqliteConnection::enter(const base::Context& ctx, Deadline busyDeadline) {
  ctx_ = &ctx;
  busyDeadline_ = busyDeadline;
  interrupted_ = false;
}

void SqliteConnection::leave() { ctx_ = nullptr; }

base::Error SqliteConnection::errorFor(int rc) const {
  if (interrupted_ && ctx_) {
    if (auto err = ctx_->err()) return *err;
  }
  return sqliteError(db_, rc);
}

void SqliteConnection::noteExecuted(std::string_view sql) {
  if (setsBusyTimeout(sql)) installBusyHandler();
}

base::Status SqliteConnection::execute(std::string_view sql) {
  while (!isBlank(sql)) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) return base::fail(errorFor(rc));
    sql = std::string_view(tail, sql.data() + sql.size() - tail);
    if (stmt == nullptr) continue;
    do {
      rc = sqlite3_step(stmt);
    } while (rc == SQLITE_ROW);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return base::fail(errorFor(rc));
  }
  return base::ok();
}

int SqliteConnection::onBusy(void* self, int count) {
  return static_cast<SqliteConnection*>(self)->waitWhileBusy(count) ? 1 : 0;
}

int SqliteConnection::onProgress(void* self) {
  auto* conn = static_cast<SqliteConnection*>(self);
  if (conn->ctx_ && conn->ctx_->done()) {
    conn->interrupted_ = true;
    return 1;
  }
  return 0;
}

bool SqliteConnection::waitWhileBusy(int count) {
  if (ctx_ && ctx_->done()) {
    interrupted_ = true;
    return false;
  }
  auto now = std::chrono::steady_clock::now();
  if (now >= busyDeadline_) return false;
  auto delay = std::chrono::milliseconds(kBusyDelaysMs[std::min<size_t>(count, kBusyDelaysMs.size() - 1)]);
  auto sleep = std::min<std::chrono::steady_clock::duration>(delay, busyDeadline_ - now);
  if (!ctx_) {
    std::this_thread::sleep_for(sleep);
    return true;
  }
  if (ctx_->waitFor(sleep)) {
    interrupted_ = true;
    return false;
  }
  return true;
}

}  // namespace db
