// Statements run under a Context: they do not start once it ended, a
// running one stops when it ends, and waits for a locked database end with
// it instead of running out the busy time-out.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "library/db/database.h"
#include "library/db/sqlite_error.h"
#include "support/temp_dir.h"

namespace db {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The busy time-out is far longer than the deadlines used below, so a wait that ends early can
// only have been ended by its context.
constexpr std::string_view kPragmas = "?_pragma=busy_timeout(30000)&_pragma=journal_mode(WAL)";

class InterruptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = open(kPragmas);
    ASSERT_TRUE(database_->ExecContext(bg_, "CREATE TABLE t (x INTEGER)"));
  }

  // Each call opens another handle on the same file, so two handles compete for one SQLite lock
  // while keeping their own busy time-outs.
  std::shared_ptr<Database> open(std::string_view pragmas) {
    return *Database::open("sqlite", path() + std::string(pragmas));
  }
  std::string path() const { return (dir_ / "lock.sqlite").string(); }

  testing_support::TempDir dir_;
  base::Context bg_ = base::Context::background();
  std::shared_ptr<Database> database_;
};

// Holds SQLite's write lock from a plain connection of its own.
class RawWriteLock {
 public:
  // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
  // write. The lock is therefore held as soon as the constructor returns.
  explicit RawWriteLock(const std::string& path) {
    sqlite3_open(path.c_str(), &db_);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~RawWriteLock() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }

 private:
  sqlite3* db_ = nullptr;
};

// Runs `statement` under a 150 ms deadline and checks it ends with the
// deadline's identity soon after the deadline.
template <typename Statement>
void expectEndsAtDeadline(Statement&& statement) {
  // The clock starts after the context is made, so the measured time can fall slightly short of
  // 150 ms. The lower bound of 140 ms allows for that, and the upper bound of 450 ms stays far
  // below the 30 s busy time-out.
  auto [ctx, cancel] = base::withTimeout(base::Context::background(), 150ms);
  auto start = SteadyClock::now();
  base::Status done = statement(ctx);
  auto took = SteadyClock::now() - start;
  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(base::is(done.error(), base::ErrDeadlineExceeded)) << done.error().text();
  EXPECT_GE(took, 140ms);
  EXPECT_LT(took, 150ms + 300ms);
}

// Drops the ExecResult so that statements and transactions can share the one base::Status
// signature that expectEndsAtDeadline calls.
base::Status asStatus(const base::Result<ExecResult>& r) {
  if (!r) return base::fail(r.error());
  return base::ok();
}

// The context has ended before any call is made, so exec, query and begin must each report the
// cancellation itself and not a database error.
TEST_F(InterruptionTest, aStatementAfterItsContextEndedFailsAtOnce) {
  auto [ctx, cancel] = base::withCancel(bg_);
  cancel();
  auto done = database_->ExecContext(ctx, "INSERT INTO t VALUES (1)");
  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(base::is(done.error(), base::ErrCanceled));
  EXPECT_TRUE(base::is(database_->QueryContext(ctx, "SELECT 1"), base::ErrCanceled));
  EXPECT_TRUE(base::is(database_->BeginTx(ctx), base::ErrCanceled));
}

TEST_F(InterruptionTest, aWriterBlockedByAnotherHandleEndsAtItsDeadline) {
  RawWriteLock lock(path());
  expectEndsAtDeadline([&](const base::Context& ctx) {
    return asStatus(database_->ExecContext(ctx, "INSERT INTO t VALUES (1)"));
  });
}

// The blocker is a transaction of the same handle, so this wait is inside one Database and not
// between two. It stays open across both checks: a plain statement and a second BeginTx must each
// give up at their own deadline.
TEST_F(InterruptionTest, aWriterBlockedByATransactionOfItsOwnHandleEndsAtItsDeadline) {
  auto tx = database_->BeginTx(bg_);
  ASSERT_TRUE(tx.has_value());
  expectEndsAtDeadline([&](const base::Context& ctx) {
    return asStatus(database_->ExecContext(ctx, "INSERT INTO t VALUES (1)"));
  });
  expectEndsAtDeadline([&](const base::Context& ctx) -> base::Status {
    auto second = database_->BeginTx(ctx);
    if (!second) return base::fail(second.error());
    return base::ok();
  });
  ASSERT_TRUE(tx->Rollback());
}

// The connection is taken before the lock, so only the UPDATE has to wait. The table is empty, but
// SQLite takes the write lock before it looks for rows, so the statement blocks all the same.
TEST_F(InterruptionTest, aDedicatedConnectionBlockedByAnotherHandleEndsAtItsDeadline) {
  auto conn = database_->conn(bg_);
  ASSERT_TRUE(conn.has_value());
  RawWriteLock lock(path());
  expectEndsAtDeadline(
      [&](const base::Context& ctx) { return asStatus(conn->ExecContext(ctx, "UPDATE t SET x = 1")); });
}

// The recursive query has no limit and would never finish by itself, so its return proves the
// interruption. The thread cancels after 50 ms, while the statement is being stepped, and joins
// when the test ends.
TEST_F(InterruptionTest, aLongRunningQueryStopsWhenItsContextIsCancelled) {
  auto [ctx, cancel] = base::withCancel(bg_);
  std::jthread canceller([cancel = cancel] {
    std::this_thread::sleep_for(50ms);
    cancel();
  });
  auto start = SteadyClock::now();
  int64_t n = 0;
  base::Status done = database_
                          ->QueryRowContext(ctx,
                                            "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c) "
                                            "SELECT count(*) FROM c")
                          .scan([&](ColumnReader& r) { r.read(n); });
  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(base::is(done.error(), base::ErrCanceled)) << done.error().text();
  EXPECT_LT(SteadyClock::now() - start, 2s);
  // The connection is fine afterwards.
  EXPECT_TRUE(database_->ExecContext(bg_, "INSERT INTO t VALUES (1)"));
}

// The background context has no deadline, which leaves the handle's own 200 ms time-out as the
// only thing that can end the wait. The error is then SQLite's busy error and not a context error.
TEST_F(InterruptionTest, theBusyTimeOutOfTheDataSourceBoundsTheWait) {
  auto impatient = open("?_pragma=busy_timeout(200)");
  RawWriteLock lock(path());
  auto start = SteadyClock::now();
  auto done = impatient->ExecContext(bg_, "INSERT INTO t VALUES (1)");
  auto took = SteadyClock::now() - start;
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().text(), "database is locked (5) (SQLITE_BUSY)");
  EXPECT_GE(took, 190ms);
  EXPECT_LT(took, 1s);
}

// Here the handle waits for its own open transaction. Running out of time must look the same to
// callers as a lock held elsewhere: a SqliteError with the code SQLITE_BUSY.
TEST_F(InterruptionTest, theWriteGateHonoursTheBusyTimeOut) {
  auto impatient = open("?_pragma=busy_timeout(200)");
  auto tx = impatient->BeginTx(bg_);
  ASSERT_TRUE(tx.has_value());
  auto start = SteadyClock::now();
  auto done = impatient->ExecContext(bg_, "INSERT INTO t VALUES (1)");
  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(base::as<SqliteError>(done.error()));
  EXPECT_EQ(base::as<SqliteError>(done.error())->code, SQLITE_BUSY);
  EXPECT_LT(SteadyClock::now() - start, 1s);
  ASSERT_TRUE(tx->Rollback());
}

TEST_F(InterruptionTest, aBusyTimeOutSetByStatementKeepsTheWaitInterruptible) {
  auto conn = database_->conn(bg_);
  ASSERT_TRUE(conn.has_value());
  ASSERT_TRUE(conn->ExecContext(bg_, "PRAGMA busy_timeout = 100"));
  RawWriteLock lock(path());
  auto start = SteadyClock::now();
  auto done = conn->ExecContext(bg_, "INSERT INTO t VALUES (1)");
  ASSERT_FALSE(done.has_value());
  EXPECT_LT(SteadyClock::now() - start, 1s);
  ASSERT_TRUE(conn->ExecContext(bg_, "PRAGMA busy_timeout = 30000"));
  expectEndsAtDeadline(
      [&](const base::Context& ctx) { return asStatus(conn->ExecContext(ctx, "INSERT INTO t VALUES (1)")); });
}

}  // namespace
}  // namespace db
