/*
 * Exercises transactions on a real SQLite file: how they commit, roll back, refuse use once ended,
 * and contend for the write lock. The fixture opens a handle on a new database in a temporary
 * directory, and tests begin transactions on it directly or through inTransaction. Their effect is
 * judged from outside, by counting rows through the handle instead of the transaction. The UNIQUE
 * column of the one table supplies a statement that fails on demand.
 */
#include "library/db/tx.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "library/db/database.h"
#include "library/db/sqlite_error.h"
#include "support/temp_dir.h"

namespace db {
namespace {

class TxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // WAL lets a writer commit while a read transaction is still open, which the read tests rely
    // on; with a rollback journal that commit would have to wait for the reader.
    database_ = *Database::open("sqlite", (dir_ / "tx.sqlite").string() + "?_pragma=journal_mode(WAL)");
    ASSERT_TRUE(database_->ExecContext(ctx_, "CREATE TABLE t (x INTEGER UNIQUE)"));
  }

  int64_t rows() {
    // No count can be -1, so a query that never reaches the callback is not mistaken for an empty
    // table.
    int64_t n = -1;
    EXPECT_TRUE(
        database_->QueryRowContext(ctx_, "SELECT count(*) FROM t").scan([&](ColumnReader& r) { r.read(n); }));
    return n;
  }

  // Declared before the handle, so it is destroyed after it and the directory outlives the
  // fixture's hold on the database.
  testing_support::TempDir dir_;
  base::Context ctx_ = base::Context::background();
  std::shared_ptr<Database> database_;
};

TEST_F(TxTest, committedChangesStay) {
  auto tx = database_->BeginTx(ctx_);
  ASSERT_TRUE(tx.has_value());
  ASSERT_TRUE(tx->ExecContext(ctx_, "INSERT INTO t VALUES (1)"));
  EXPECT_EQ(rows(), 0) << "not visible before the commit";
  ASSERT_TRUE(tx->Commit());
  EXPECT_EQ(rows(), 1);
}

TEST_F(TxTest, anErrorOfTheFunctionRollsEverythingBack) {
  base::Status done = inTransaction(ctx_, *database_, TxMode::write, [&](Tx& tx) -> base::Status {
    // The first insert succeeds and the second breaks the UNIQUE rule, so the rollback has a real
    // change to undo.
    if (auto first = tx.ExecContext(ctx_, "INSERT INTO t VALUES (1)"); !first)
      return base::fail(first.error());
    if (auto second = tx.ExecContext(ctx_, "INSERT INTO t VALUES (1)"); !second)
      return base::fail(second.error());
    return base::ok();
  });
  ASSERT_FALSE(done.has_value());
  // The caller gets the statement's own error back, still readable as a SqliteError.
  EXPECT_EQ(base::as<SqliteError>(done.error())->code, 2067);
  EXPECT_EQ(rows(), 0);
}

TEST_F(TxTest, destroyingAnUnfinishedTransactionRollsItBack) {
  {
    // The scope ends with neither Commit nor Rollback, which leaves the ending to the destructor.
    auto tx = database_->BeginTx(ctx_);
    ASSERT_TRUE(tx->ExecContext(ctx_, "INSERT INTO t VALUES (1)"));
  }
  EXPECT_EQ(rows(), 0);
  // The connection went back clean: a new write transaction begins at once.
  auto tx = database_->BeginTx(ctx_);
  ASSERT_TRUE(tx.has_value()) << tx.error().text();
  ASSERT_TRUE(tx->Rollback());
}

TEST_F(TxTest, anEndedTransactionRefusesFurtherUse) {
  auto tx = database_->BeginTx(ctx_);
  ASSERT_TRUE(tx->Commit());
  // All three calls report ErrTxDone, Rollback included, so a late rollback cannot pass for one
  // that undid something.
  EXPECT_TRUE(base::is(tx->ExecContext(ctx_, "INSERT INTO t VALUES (1)"), ErrTxDone));
  EXPECT_TRUE(base::is(tx->Commit(), ErrTxDone));
  EXPECT_TRUE(base::is(tx->Rollback(), ErrTxDone));
}

TEST_F(TxTest, aTransactionWhoseContextEndedIsRolledBackAtItsNextUse) {
  auto [ctx, cancel] = base::withCancel(ctx_);
  auto tx = database_->BeginTx(ctx);
  // The insert runs under ctx_ while the transaction belongs to ctx, so cancelling touches only
  // the transaction. Commit takes no context and has to notice the cancellation through the one
  // given to BeginTx.
  ASSERT_TRUE(tx->ExecContext(ctx_, "INSERT INTO t VALUES (1)"));
  cancel();
  auto committed = tx->Commit();
  ASSERT_FALSE(committed.has_value());
  EXPECT_TRUE(base::is(committed.error(), base::ErrCanceled));
  EXPECT_EQ(rows(), 0);
}

TEST_F(TxTest, aWriteTransactionHoldsTheWriteLockFromItsStart) {
  auto tx = database_->BeginTx(ctx_);
  ASSERT_TRUE(tx.has_value());
  // Another handle on the file cannot write meanwhile, even before the
  // transaction has written anything.
  auto other = *Database::open("sqlite", (dir_ / "tx.sqlite").string() + "?_pragma=busy_timeout(0)");
  // With a busy time-out of 0 the insert fails at once instead of waiting for the lock.
  auto blocked = other->ExecContext(ctx_, "INSERT INTO t VALUES (2)");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().text(), "database is locked (5) (SQLITE_BUSY)");
  ASSERT_TRUE(tx->Rollback());
}

TEST_F(TxTest, aStatementThatEndedTheTransactionStopsTheRest) {
  auto tx = database_->BeginTx(ctx_);
  ASSERT_TRUE(tx.has_value());
  ASSERT_TRUE(tx->ExecContext(ctx_, "INSERT INTO t VALUES (1)"));
  // SQLite rolls the whole transaction back when a statement in it is
  // interrupted (as it does on a full disk or an I/O error).
  auto [ctx, cancel] = base::withCancel(ctx_);
  // The delay gives the insert below time to be running when the cancellation arrives. The thread
  // owns a copy of cancel.
  std::jthread canceller([cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel();
  });
  // The recursion has no end condition, so the interrupt is what stops it. It counts from 10,
  // clear of the 1 already inserted, so UNIQUE does not end it early.
  auto interrupted = tx->ExecContext(
      ctx, "INSERT INTO t WITH RECURSIVE c(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM c) SELECT i FROM c");
  ASSERT_FALSE(interrupted.has_value());
  EXPECT_TRUE(base::is(interrupted.error(), base::ErrCanceled));

  // What follows must not run on its own, outside any transaction.
  auto later = tx->ExecContext(ctx_, "INSERT INTO t VALUES (2)");
  // After SQLite's own rollback the connection is back in autocommit, where this insert would be
  // committed by itself; the final count of 0 shows that it was not.
  ASSERT_FALSE(later.has_value());
  EXPECT_TRUE(base::is(later.error(), ErrTxDone));
  EXPECT_TRUE(base::is(tx->Commit(), ErrTxDone));
  EXPECT_EQ(rows(), 0);
}

TEST_F(TxTest, aReadTransactionSeesOneSnapshot) {
  ASSERT_TRUE(database_->ExecContext(ctx_, "INSERT INTO t VALUES (1)"));
  auto tx = database_->BeginTx(ctx_, TxMode::read);
  int64_t before = 0;
  // Reading before the outside insert settles the snapshot at one row, whether it is taken at the
  // begin or at the first read.
  ASSERT_TRUE(
      tx->QueryRowContext(ctx_, "SELECT count(*) FROM t").scan([&](ColumnReader& r) { r.read(before); }));
  ASSERT_TRUE(database_->ExecContext(ctx_, "INSERT INTO t VALUES (2)"));
  int64_t after = 0;
  ASSERT_TRUE(
      tx->QueryRowContext(ctx_, "SELECT count(*) FROM t").scan([&](ColumnReader& r) { r.read(after); }));
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  ASSERT_TRUE(tx->Commit());
}

TEST_F(TxTest, aReadTransactionRefusesAStatementThatWrites) {
  auto tx = database_->BeginTx(ctx_, TxMode::read);
  ASSERT_TRUE(tx.has_value());

  // The second text hides its write behind a SELECT, so checking just the first statement of a
  // text would let the DELETE through.
  for (const char* sql : {"INSERT INTO t VALUES (1)", "SELECT 1; DELETE FROM t", "CREATE TABLE u (y)"}) {
    auto written = tx->ExecContext(ctx_, sql);
    ASSERT_FALSE(written.has_value()) << sql;
    EXPECT_TRUE(base::is(written.error(), ErrWriteInReadTx)) << written.error().text();
  }
  // The transaction goes on reading, and the handle's writers never waited.
  int64_t n = -1;
  ASSERT_TRUE(tx->QueryRowContext(ctx_, "SELECT count(*) FROM t").scan([&](ColumnReader& r) { r.read(n); }));
  EXPECT_EQ(n, 0);
  ASSERT_TRUE(database_->ExecContext(ctx_, "INSERT INTO t VALUES (2)"));
  ASSERT_TRUE(tx->Commit());
  // The one row is the handle's own insert; none of the refused statements left anything behind.
  EXPECT_EQ(rows(), 1);
}

// The gate and BEGIN IMMEDIATE share one busy deadline: a writer that waited
// most of it at the gate has only the rest left for the database lock.
TEST_F(TxTest, beginningAWriteTransactionWaitsOneBusyTimeOutInAll) {
  using namespace std::chrono_literals;
  const std::string file = (dir_ / "tx.sqlite").string();
  // A separate handle, so it blocks the two writers below at the database lock and not at their
  // shared gate.
  auto locker = *Database::open("sqlite", file);
  auto held = locker->BeginTx(ctx_);  // holds the database lock throughout
  ASSERT_TRUE(held.has_value()) << held.error().text();
  auto waiting = *Database::open("sqlite", file + "?_pragma=busy_timeout(300)");

  // The first writer holds the gate while it waits out its busy time-out.
  std::jthread first([&] { (void)waiting->BeginTx(ctx_); });
  // Lets the first writer reach the gate before the second one starts its clock.
  std::this_thread::sleep_for(50ms);
  auto start = std::chrono::steady_clock::now();
  auto second = waiting->BeginTx(ctx_);
  auto waited = std::chrono::steady_clock::now() - start;

  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().text(), "database is locked (5) (SQLITE_BUSY)");
  // The second writer starts at about 50 ms and gets the gate at about 300 ms, when some 50 ms of
  // its 300 remain: about 300 ms in all. A fresh time-out for the lock would make it 250 + 300 =
  // 550 ms, over the limit.
  EXPECT_LT(waited, 450ms) << "the gate's wait and the lock's wait each had a busy time-out";
  ASSERT_TRUE(held->Rollback());
}

}  // namespace
}  // namespace db
