// Errors of the database layer.
//
// A failure reported by SQLite becomes an error whose text is SQLite's text
// for the result code, ": " and the statement's message, then the extended
// code in parentheses ("constraint failed: UNIQUE constraint failed:
// channels.youtube_id (2067)"); when both texts are the same only one is
// given, and a busy error ends with " (SQLITE_BUSY)". The error carries a
// SqliteError payload with the extended code, found with base::as.
#pragma once

#include <string_view>

#include "base/error.h"

struct sqlite3;

namespace db {

struct SqliteError {
  int code = 0;  // extended result code
  int primaryCode() const { return code & 0xff; }
};

// A ":one" read that found no row.
inline const base::Error ErrNoRows{"sql: no rows in result set"};
// A statement, commit or rollback on a transaction that already ended.
inline const base::Error ErrTxDone{"sql: transaction has already been committed or rolled back"};
// A statement that writes, run in a read transaction. Its write would wait
// for the handle's write gate while the transaction's snapshot may already
// be too old to write from (SQLITE_BUSY_SNAPSHOT).
inline const base::Error ErrWriteInReadTx{
    "sql: statement writes in a read transaction (begin the transaction for writing)"};
// A call on a database handle after it was closed.
inline const base::Error ErrDatabaseClosed{"sql: database is closed"};

// The error for `code` with SQLite's message `message`.
base::Error sqliteError(int code, std::string_view message);
// The error for `code` with the connection's current message.
base::Error sqliteError(sqlite3* db, int code);
// What a writer gets when the database stayed locked for its busy time-out.
base::Error busyError();

}  // namespace db
