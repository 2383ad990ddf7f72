/*
 * Runs the SQLite layer on real files in a temporary directory and checks pooling, file modes,
 * locks, value conversion and error texts. The helpers take a DBTX, so the same statement can run
 * on the handle or inside a transaction. Connections are opened when a statement needs one, and a
 * cursor opened on the handle keeps its connection until it is destroyed, which is how tests force
 * several connections without threads. The lock test asks a child process, because a process
 * cannot see its own POSIX locks.
 */
#include "library/db/database.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "base/time_text.h"
#include "library/db/sqlite_error.h"
#include "support/temp_dir.h"

namespace db {
namespace {

using namespace std::chrono_literals;

class DatabaseTest : public ::testing::Test {
 protected:
  // The argument is the query part of the data source, appended to the path as it stands, so it
  // has to start with a question mark.
  std::shared_ptr<Database> open(
      std::string_view pragmas = "?_pragma=busy_timeout(30000)&_pragma=journal_mode(WAL)") {
    auto database = Database::open("sqlite", (dir_ / "test.sqlite").string() + std::string(pragmas));
    EXPECT_TRUE(database.has_value());
    return *database;
  }

  // ASSERT returns from this helper only: after a failed statement the test is marked as failed
  // but its body carries on.
  void exec(DBTX& target, std::string_view sql, std::initializer_list<Value> args = {}) {
    auto done = target.ExecContext(ctx_, sql, args);
    ASSERT_TRUE(done.has_value()) << done.error().text();
  }

  // Reads one integer from the first row, so it also serves queries that select a plain column
  // instead of a count.
  int64_t count(DBTX& target, std::string_view sql) {
    // Starts at -1 so that a read that never happened cannot pass for a count of 0.
    int64_t n = -1;
    auto read = target.QueryRowContext(ctx_, sql).scan([&](ColumnReader& r) { r.read(n); });
    EXPECT_TRUE(read.has_value()) << read.error().text();
    return n;
  }

  // New for each test. The handle is a local of the test body, so it is normally gone before this
  // directory is.
  testing_support::TempDir dir_;
  base::Context ctx_ = base::Context::background();
};

TEST_F(DatabaseTest, everyConnectionRunsThePragmasOfTheDataSource) {
  auto database = open(
      "?_pragma=journal_mode(WAL)&_pragma=busy_timeout(30000)&_pragma=synchronous(NORMAL)&_pragma=temp_store("
      "MEMORY)");
  // Two connections at once: the cursor holds the first while the second reads.
  auto outer = database->QueryContext(ctx_, "SELECT 1");
  ASSERT_TRUE(outer.has_value());
  for (auto [pragma, expected] :
       {std::pair{"PRAGMA journal_mode", "wal"}, std::pair{"PRAGMA synchronous", "1"},
        std::pair{"PRAGMA temp_store", "2"}}) {
    std::string value;
    auto read = database->QueryRowContext(ctx_, pragma).scan([&](ColumnReader& r) { r.read(value); });
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(value, expected) << pragma;
  }
  // The cursor holds one; the three reads ran one after another and shared the other.
  EXPECT_EQ(database->openConnections(), 2u);
  EXPECT_EQ(database->busyTimeout(), 30000ms);
}

TEST_F(DatabaseTest, databaseFilesAreOwnerOnly) {
  auto database = open();
  // The -wal and -shm files come into being with use of the database, so something has to be
  // written before they are examined. They last while a connection is open.
  exec(*database, "CREATE TABLE t (x INTEGER)");
  for (const char* name : {"test.sqlite", "test.sqlite-wal", "test.sqlite-shm"}) {
    struct stat info {};
    ASSERT_EQ(::stat((dir_ / name).c_str(), &info), 0) << name;
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
}

TEST_F(DatabaseTest, databaseFilesOthersCouldReadAreNarrowed) {
  // The files are made before the database is opened, since the test is about files that already
  // exist. SQLite accepts an empty file as a new database.
  for (const char* name : {"test.sqlite", "test.sqlite-wal"}) {
    ASSERT_EQ(::close(::open((dir_ / name).c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    // The mode given to open is cut down by the umask; chmod sets 0644 exactly, so the files
    // really start out wider than 0600.
    ASSERT_EQ(::chmod((dir_ / name).c_str(), 0644), 0);
  }
  auto database = open();
  exec(*database, "CREATE TABLE t (x INTEGER)");
  for (const char* name : {"test.sqlite", "test.sqlite-wal"}) {
    struct stat info {};
    ASSERT_EQ(::stat((dir_ / name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
}

// Whether another process finds a lock of ours on the range where SQLite
// keeps its shared locks of the database file.
bool anotherProcessSeesASharedLock(const std::filesystem::path& path) {
  // F_GETLK reports only locks of other processes, and a forked child does not inherit its
  // parent's record locks, so the child sees them as a stranger would.
  pid_t child = ::fork();
  if (child == 0) {
    int fd = ::open(path.c_str(), O_RDWR);
    struct flock probe {};
    // A write lock conflicts with shared and exclusive locks alike; a probe for a read lock would
    // not notice shared ones.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0x40000000 + 2;  // SQLite's shared-lock bytes
    probe.l_len = 510;
    // F_GETLK changes l_type to F_UNLCK when nothing stands in the way and otherwise describes the
    // blocking lock. A failed open or fcntl counts as no lock. The child leaves through _exit so
    // that it runs none of the test program's exit handlers.
    bool locked = fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::_exit(locked ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal also gives false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST_F(DatabaseTest, openingAnotherConnectionKeepsTheLocksOfTheOpenOnes) {
  auto database = open();
  exec(*database, "CREATE TABLE t (x INTEGER)");
  exec(*database, "INSERT INTO t VALUES (1)");
  auto tx = database->BeginTx(ctx_, TxMode::read);
  ASSERT_TRUE(tx.has_value());
  // The read makes sure that the transaction's connection has really used the file and holds its
  // lock.
  EXPECT_EQ(count(*tx, "SELECT count(*) FROM t"), 1);
  // Without a lock seen at this point, the same check after the new connection would prove
  // nothing.
  ASSERT_TRUE(anotherProcessSeesASharedLock(dir_ / "test.sqlite"));

  // Two cursors at once: at least one of them needs a new connection.
  auto first = database->QueryContext(ctx_, "SELECT x FROM t");
  auto second = database->QueryContext(ctx_, "SELECT x FROM t");
  ASSERT_TRUE(first.has_value() && second.has_value());
  // Closing any descriptor of the file would have dropped the process's
  // POSIX locks on it, SQLite's too.
  EXPECT_TRUE(anotherProcessSeesASharedLock(dir_ / "test.sqlite"));
  ASSERT_TRUE(tx->Commit());
}

TEST_F(DatabaseTest, valuesRoundTripWithNullForEmptyOptionals) {
  auto database = open();
  exec(*database,
       "CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BOOLEAN, at TIMESTAMP, oi INTEGER, os TEXT, ot "
       "TIMESTAMP)");
  // The half second is there to show that the fraction survives storage.
  auto when =
      base::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1)) + 14h + 5min + 9s + 500ms;
  std::optional<int64_t> noInt;
  std::optional<std::string> noText;
  std::optional<base::TimePoint> noTime;
  exec(*database, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
       {int64_t{-7}, 2.5, "héllo", true, when, noInt, noText, noTime});

  // Read as text first, to pin the stored form itself: the fraction loses its trailing zeros, and
  // offset and zone name are written out.
  std::string stored;
  ASSERT_TRUE(
      database->QueryRowContext(ctx_, "SELECT at FROM t").scan([&](ColumnReader& r) { r.read(stored); }));
  EXPECT_EQ(stored, "2026-03-01 14:05:09.5 +0000 UTC");

  int64_t i = 0;
  double r = 0;
  std::string s;
  bool b = false;
  base::TimePoint at;
  // These three start with values, so the checks for empty below pass only if reading NULL clears
  // them.
  std::optional<int64_t> oi = 1;
  std::optional<std::string> os = "x";
  std::optional<base::TimePoint> ot = when;
  auto read = database->QueryRowContext(ctx_, "SELECT * FROM t").scan([&](ColumnReader& c) {
    // Takes the columns from left to right, so the order has to follow the table definition.
    c.read(i, r, s, b, at, oi, os, ot);
  });
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(i, -7);
  EXPECT_EQ(r, 2.5);
  EXPECT_EQ(s, "héllo");
  EXPECT_TRUE(b);
  EXPECT_EQ(at, when);
  EXPECT_FALSE(oi.has_value());
  EXPECT_FALSE(os.has_value());
  EXPECT_FALSE(ot.has_value());
}

TEST_F(DatabaseTest, storedStampsOfSqlReadAsUtc) {
  auto database = open();
  base::TimePoint read;
  // CURRENT_TIMESTAMP has whole seconds: at 10:00:00.7 it gives 10:00:00, which would be earlier
  // than a start time that was not rounded down.
  auto before = std::chrono::floor<std::chrono::seconds>(base::realClock().now());
  ASSERT_TRUE(database->QueryRowContext(ctx_, "SELECT CURRENT_TIMESTAMP").scan([&](ColumnReader& r) {
    r.read(read);
  }));
  EXPECT_GE(read, before);
  // Leaves room for the second to change, yet is far too small to hide a stamp read in a zone
  // hours away from UTC.
  EXPECT_LE(read, before + 2s);
}

TEST_F(DatabaseTest, readingNullIntoAPlainFieldFailsNamingTheColumn) {
  auto database = open();
  int64_t value = 0;
  auto read =
      database->QueryRowContext(ctx_, "SELECT NULL AS missing").scan([&](ColumnReader& r) { r.read(value); });
  ASSERT_FALSE(read.has_value());
  // The index counts from 0 and the name is the alias from the query.
  EXPECT_EQ(read.error().text(),
            "sql: Scan error on column index 0, name \"missing\": converting NULL to integer is unsupported");
}

TEST_F(DatabaseTest, aRowReadOfNothingGivesTheNoRowsError) {
  auto database = open();
  exec(*database, "CREATE TABLE t (x INTEGER)");
  int64_t value = 0;
  auto read =
      database->QueryRowContext(ctx_, "SELECT x FROM t").scan([&](ColumnReader& r) { r.read(value); });
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(base::is(read.error(), ErrNoRows));
}

TEST_F(DatabaseTest, aWrongNumberOfArgumentsFails) {
  auto database = open();
  // The count is checked against the two placeholders; the missing one is not bound as NULL.
  auto done = database->ExecContext(ctx_, "SELECT ?, ?", {1});
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().text(), "sql: expected 2 arguments, got 1");
}

TEST_F(DatabaseTest, driverErrorsCarryTheExtendedCodeInTextAndPayload) {
  auto database = open();
  exec(*database, "CREATE TABLE t (x TEXT UNIQUE, y INTEGER CHECK(y > 0))");
  exec(*database, "INSERT INTO t VALUES ('a', 1)");

  // y is 2, so the CHECK holds and only the UNIQUE rule can fail. The code is SQLite's extended
  // one: 19 for a constraint plus 8 * 256 gives 2067.
  auto unique = database->ExecContext(ctx_, "INSERT INTO t VALUES ('a', 2)");
  ASSERT_FALSE(unique.has_value());
  EXPECT_EQ(unique.error().text(), "constraint failed: UNIQUE constraint failed: t.x (2067)");
  ASSERT_NE(base::as<SqliteError>(unique.error()), nullptr);
  EXPECT_EQ(base::as<SqliteError>(unique.error())->code, 2067);

  // Here x is new and only the CHECK fails: 19 + 1 * 256 = 275.
  auto check = database->ExecContext(ctx_, "INSERT INTO t VALUES ('b', 0)");
  ASSERT_FALSE(check.has_value());
  EXPECT_EQ(check.error().text(), "constraint failed: CHECK constraint failed: y > 0 (275)");

  auto syntax = database->ExecContext(ctx_, "SELEC 1");
  ASSERT_FALSE(syntax.has_value());
  EXPECT_EQ(syntax.error().text(), "SQL logic error: near \"SELEC\": syntax error (1)");
}

TEST_F(DatabaseTest, execRunsEveryStatementOfAText) {
  auto database = open();
  // The argument goes to the third statement, as the first two have no placeholder. The closing
  // comment holds no statement and must not cause an error.
  exec(*database,
       "CREATE TABLE a (x INTEGER); CREATE TABLE b (x INTEGER);\nINSERT INTO b VALUES (?); -- done", {4});
  EXPECT_EQ(count(*database, "SELECT x FROM b"), 4);
}

TEST_F(DatabaseTest, execReportsChangedRowsAndTheLastInsertedId) {
  auto database = open();
  exec(*database, "CREATE TABLE t (id INTEGER PRIMARY KEY, x INTEGER)");
  // Takes ids 1 to 3, so the update below changes two rows and the next insert gets id 4.
  exec(*database, "INSERT INTO t (x) VALUES (1), (1), (2)");
  auto updated = database->ExecContext(ctx_, "UPDATE t SET x = 5 WHERE x = 1");
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(updated->rowsAffected, 2);
  auto inserted = database->ExecContext(ctx_, "INSERT INTO t (x) VALUES (9)");
  ASSERT_TRUE(inserted.has_value());
  EXPECT_EQ(inserted->lastInsertId, 4);
}

TEST_F(DatabaseTest, rowsIterateAndAStatementCanBeReusedWhileItsCursorIsOpen) {
  auto database = open();
  exec(*database, "CREATE TABLE t (x INTEGER)");
  exec(*database, "INSERT INTO t VALUES (1), (2), (3)");
  // A transaction keeps both queries on one connection; on the handle, the inner query would get
  // another connection and the statement clash would not arise.
  auto tx = database->BeginTx(ctx_, TxMode::read);
  ASSERT_TRUE(tx.has_value());
  // The same text twice on one connection: the second cannot take the
  // cached statement the first still runs.
  auto outer = tx->QueryContext(ctx_, "SELECT x FROM t ORDER BY x");
  ASSERT_TRUE(outer.has_value());
  std::vector<int64_t> seen;
  while (true) {
    auto more = outer->next();
    ASSERT_TRUE(more.has_value());
    if (!*more) break;
    int64_t x = 0;
    ASSERT_TRUE(outer->columns().read(x).finish());
    seen.push_back(x);
    // The inner query starts at its own first row each time and gives 1, without moving the outer
    // cursor.
    EXPECT_EQ(count(*tx, "SELECT x FROM t ORDER BY x"), 1);
  }
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));
  ASSERT_TRUE(tx->Commit());
}

TEST_F(DatabaseTest, aRecordWithTooFewFieldsFails) {
  auto database = open();
  auto rows = database->QueryContext(ctx_, "SELECT 1, 2");
  ASSERT_TRUE(rows.has_value());
  // Moves to the first row, which has to happen before its columns are read.
  ASSERT_TRUE(rows->next().value());
  int64_t one = 0;
  // The shortfall shows up in finish(), once it is known that no further field will be read.
  auto finished = rows->columns().read(one).finish();
  ASSERT_FALSE(finished.has_value());
  EXPECT_EQ(finished.error().text(), "sql: expected 2 destination arguments in Scan, not 1");
}

TEST_F(DatabaseTest, closedHandleRefusesStatements) {
  auto database = open();
  exec(*database, "CREATE TABLE t (x INTEGER)");
  database->close();
  auto done = database->ExecContext(ctx_, "INSERT INTO t VALUES (1)");
  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(base::is(done.error(), ErrDatabaseClosed));
  // The connection that created the table was idle in the pool, and close() has closed it.
  EXPECT_EQ(database->openConnections(), 0u);
}

TEST_F(DatabaseTest, idleConnectionsBeyondTheLimitAreClosed) {
  auto database = open();
  // Keeping the cursors alive keeps each connection busy, so every query of the loop needs a new
  // one.
  std::vector<Rows> cursors;
  for (int i = 0; i < 5; ++i) {
    auto rows = database->QueryContext(ctx_, "SELECT 1");
    ASSERT_TRUE(rows.has_value());
    cursors.push_back(std::move(*rows));
  }
  EXPECT_EQ(database->openConnections(), 5u);
  // Destroying the cursors gives back all five connections; two stay open as idle and three are
  // closed.
  cursors.clear();
  EXPECT_EQ(database->openConnections(), 2u);
}

TEST_F(DatabaseTest, aFailingPragmaFailsTheStatementThatNeededTheConnection) {
  auto database = open("?_pragma=no_such_thing(1");
  auto done = database->ExecContext(ctx_, "SELECT 1");
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().text(), "SQL logic error: incomplete input (1)");
  EXPECT_EQ(database->openConnections(), 0u);
}

TEST_F(DatabaseTest, unknownDriverIsRefused) {
  auto database = Database::open("postgres", "x");
  ASSERT_FALSE(database.has_value());
  EXPECT_EQ(database.error().text(), "sql: unknown driver \"postgres\" (forgotten import?)");
}

}  // namespace
}  // namespace db
