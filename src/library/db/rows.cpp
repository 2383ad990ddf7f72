/*
 * Runs one SQLite statement as a cursor and gives back its connection lease and write gate when it
 * ends. start prepares, binds and takes the first step, so early errors show there; next hands out
 * that row before stepping on. Preparing and stepping happen between enter and leave, which lend
 * the connection the Context and busy deadline. Each ending goes through finish, which may run
 * more than once. execAll repeats start and drain over the text left in tail.
 */
#include "library/db/rows.h"

#include <fmt/format.h>

#include "base/strings.h"

namespace db {

Rows::Rows(Rows&& other) noexcept { *this = std::move(other); }

// What this cursor holds is given back before it takes over the other's. The source is left
// without a connection and done, so its destructor releases nothing twice.
Rows& Rows::operator=(Rows&& other) noexcept {
  if (this != &other) {
    finish();
    conn_ = std::exchange(other.conn_, nullptr);
    prepared_ = std::exchange(other.prepared_, {});
    lease_ = std::move(other.lease_);
    gate_ = std::move(other.gate_);
    ctx_ = std::move(other.ctx_);
    busyDeadline_ = other.busyDeadline_;
    state_ = std::exchange(other.state_, State::done);
    writes_ = other.writes_;
    tail_ = other.tail_;
    error_ = std::move(other.error_);
    result_ = other.result_;
  }
  return *this;
}

// Resets the statement where it stands and reports nothing; call close to learn of an error in a
// writing statement.
Rows::~Rows() { finish(); }

base::Result<Rows> Rows::start(const Start& how, Lease lease, std::string_view sql,
                               std::span<const Value> args, size_t* consumed) {
  if (auto err = how.ctx.err()) return base::fail(*err);
  Rows rows;
  rows.conn_ = how.conn;
  rows.lease_ = std::move(lease);
  rows.ctx_ = how.ctx;
  rows.busyDeadline_ = how.busyDeadline;

  how.conn->enter(how.ctx, how.busyDeadline);
  auto prepared = how.conn->prepare(sql);
  how.conn->leave();
  if (!prepared) return base::fail(prepared.error());
  rows.prepared_ = *prepared;
  rows.tail_ = prepared->tail;
  if (consumed) *consumed = 0;
  // Blank or comment-only text prepares to no statement; the cursor is then done at once, with
  // zero arguments consumed.
  if (!prepared->stmt) {
    rows.finish();
    return rows;
  }
  if (auto bound = rows.bind(args, consumed); !bound) return base::fail(bound.error());

  rows.writes_ = !sqlite3_stmt_readonly(prepared->stmt);
  if (rows.writes_ && how.readOnly) return base::fail(ErrWriteInReadTx);
  // Only a writing statement without the gate waits for it here, before its first step. On failure
  // the destructor of rows releases the prepared statement.
  if (rows.writes_ && !how.gateHeld && !rows.lease_.holdsGate()) {
    auto hold = how.pool->gate().acquire(how.ctx, how.busyDeadline);
    if (!hold) return base::fail(hold.error());
    rows.gate_ = std::move(*hold);
  }

  rows.state_ = State::pending;
  int rc = rows.step();
  if (rc == SQLITE_ROW) {
    rows.state_ = State::firstRow;
    return rows;
  }
  if (rc != SQLITE_DONE) {
    base::Error err = rows.error_.value();
    rows.finish();
    return base::fail(err);
  }
  rows.finish();
  return rows;
}

base::Status Rows::bind(std::span<const Value> args, size_t* consumed) {
  sqlite3_stmt* stmt = prepared_.stmt;
  int wanted = sqlite3_bind_parameter_count(stmt);
  // Without consumed the counts must match exactly. With it, surplus values are left for later
  // statements: of two values, a statement with one placeholder takes the first.
  bool allStatements = consumed == nullptr;
  if (static_cast<size_t>(wanted) > args.size() ||
      (allStatements && static_cast<size_t>(wanted) != args.size())) {
    return base::fail(fmt::format("sql: expected {} arguments, got {}", wanted, args.size()));
  }
  for (int i = 0; i < wanted; ++i) {
    const Value& arg = args[i];
    int rc = SQLITE_OK;
    switch (arg.kind()) {
      case Value::Kind::null:
        rc = sqlite3_bind_null(stmt, i + 1);
        break;
      case Value::Kind::integer:
        rc = sqlite3_bind_int64(stmt, i + 1, arg.integer());
        break;
      case Value::Kind::real:
        rc = sqlite3_bind_double(stmt, i + 1, arg.real());
        break;
      case Value::Kind::text:
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since the cursor may go on stepping after
        // args is gone. Parameters count from 1, hence i + 1.
        rc = sqlite3_bind_text64(stmt, i + 1, arg.text().data(), arg.text().size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
        break;
      case Value::Kind::blob:
        rc = sqlite3_bind_blob64(stmt, i + 1, arg.text().data(), arg.text().size(), SQLITE_TRANSIENT);
        break;
    }
    if (rc != SQLITE_OK) return base::fail(sqliteError(conn_->handle(), rc));
  }
  if (consumed) *consumed = static_cast<size_t>(wanted);
  return base::ok();
}

// One step under the cursor's Context; an error is kept in `error_`.
int Rows::step() {
  conn_->enter(*ctx_, busyDeadline_);
  int rc = sqlite3_step(prepared_.stmt);
  // Must come before leave: errorFor needs the Context to report a cancelled statement as the
  // Context's own error.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) error_ = conn_->errorFor(rc);
  if (rc == SQLITE_DONE) {
    // SQLite keeps the count of the last change on the connection, so a read would otherwise
    // report an earlier statement's.
    result_.rowsAffected = writes_ ? sqlite3_changes64(conn_->handle()) : 0;
    result_.lastInsertId = sqlite3_last_insert_rowid(conn_->handle());
  }
  conn_->leave();
  return rc;
}

base::Result<bool> Rows::next() {
  switch (state_) {
    // start has already stepped to this row; stepping again would lose it.
    case State::firstRow:
      state_ = State::row;
      return true;
    case State::row: {
      int rc = step();
      if (rc == SQLITE_ROW) return true;
      finish();
      if (error_) return base::fail(*error_);
      return false;
    }
    case State::pending:
    case State::done:
      break;
  }
  if (error_) return base::fail(*error_);
  return false;
}

base::Status Rows::close() {
  // Steps directly, as the remaining rows are not wanted, only the end or the error.
  if (conn_ && writes_ && (state_ == State::firstRow || state_ == State::row)) {
    int rc;
    do {
      rc = step();
    } while (rc == SQLITE_ROW);
  }
  finish();
  if (error_) return base::fail(*error_);
  return base::ok();
}

base::Result<ExecResult> Rows::drain() {
  while (true) {
    auto more = next();
    if (!more) return base::fail(more.error());
    if (!*more) return result_;
  }
}

void Rows::finish() {
  if (!conn_) return;
  if (prepared_.stmt) {
    conn_->enter(*ctx_, busyDeadline_);
    // The text is read before release, which may finalize the statement that owns it. The lease
    // goes back only after the reset, so the next user gets no running statement.
    if (const char* sql = sqlite3_sql(prepared_.stmt)) conn_->noteExecuted(sql);
    conn_->release(prepared_);
    conn_->leave();
  }
  conn_ = nullptr;
  state_ = State::done;
  lease_.release();
  gate_.release();
}

// Stops at the first failure; outside a transaction, earlier statements keep their effect. Surplus
// arguments are noticed only after everything has run.
base::Result<ExecResult> execAll(const Rows::Start& how, std::string_view sql, std::span<const Value> args) {
  ExecResult result;
  size_t used = 0;
  do {
    size_t consumed = 0;
    auto rows = Rows::start(how, Lease(), sql, args.subspan(used), &consumed);
    if (!rows) return base::fail(rows.error());
    used += consumed;
    sql = rows->tail();
    auto done = rows->drain();
    if (!done) return base::fail(done.error());
    result = *done;
  } while (!base::trimSpace(sql).empty());
  if (used != args.size())
    return base::fail(fmt::format("sql: expected {} arguments, got {}", used, args.size()));
  return result;
}

}  // namespace db
