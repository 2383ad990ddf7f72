// A cursor over the rows of one running statement.
//
//   auto rows = database.QueryContext(ctx, sql, {channelId});
//   while (true) {
//     auto more = rows->next();
//     if (!more) return fail(more.error());
//     if (!*more) break;
//     rows->columns().read(id, title);
//   }
//
// The statement runs until its end or `close`; meanwhile the cursor owns
// its connection (and the write gate, when the statement writes). The
// cursor is used by one task only and must be closed or destroyed before a
// transaction it runs in ends.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "library/db/column_reader.h"
#include "library/db/pool.h"
#include "library/db/sqlite_error.h"
#include "library/db/value.h"

namespace db {

// What a finished statement changed.
struct ExecResult {
  int64_t rowsAffected = 0;
  int64_t lastInsertId = 0;
};

class Rows {
 public:
  using Deadline = WriteGate::Deadline;

  // How a statement is started on a connection.
  struct Start {
    const base::Context& ctx;
    SqliteConnection* conn;
    // True when the write gate is already held for this statement.
    bool gateHeld = false;
    // Where the gate is taken when the statement writes without it.
    Pool* pool = nullptr;
    Deadline busyDeadline;
    // True in a read transaction: a statement that writes is refused.
    bool readOnly = false;
  };

  Rows() = default;
  Rows(Rows&& other) noexcept;
  Rows& operator=(Rows&& other) noexcept;
  ~Rows();

  // Runs the first statement of `sql` up to its first row (or its end),
  // binding as many of `args` as it has placeholders; `consumed` tells how
  // many that were. The statements after the first are left in `tail`.
  // `lease` is the connection's when the cursor is to own it (pooled
  // statements), else empty.
  [[nodiscard]] static base::Result<Rows> start(const Start& how, Lease lease, std::string_view sql,
                                                std::span<const Value> args, size_t* consumed = nullptr);

  // Moves to the next row; false at the end, after which the cursor is
  // closed.
  [[nodiscard]] base::Result<bool> next();
  // Reads the current row.
  ColumnReader columns() const { return ColumnReader(prepared_.stmt); }
  // Ends the statement (a writing one is run to its end first, so its
  // changes are committed or its error reported) and gives back what it
  // held.
  [[nodiscard]] base::Status close();
  // Runs the statement to its end, dropping the rows.
  [[nodiscard]] base::Result<ExecResult> drain();

  // Text after the statement (uncached statements only).
  std::string_view tail() const { return tail_; }
  ExecResult result() const { return result_; }

 private:
  enum class State { pending, firstRow, row, done };

  [[nodiscard]] base::Status bind(std::span<const Value> args, size_t* consumed);
  int step();
  void finish();

  SqliteConnection* conn_ = nullptr;
  SqliteConnection::Prepared prepared_;
  Lease lease_;
  WriteGate::Hold gate_;
  std::optional<base::Context> ctx_;
  Deadline busyDeadline_{};
  State state_ = State::done;
  bool writes_ = false;
  std::string_view tail_;
  std::optional<base::Error> error_;
  ExecResult result_;
};

// The cursor of a statement that is read for one row; its error shows when
// it is scanned.
class Row {
 public:
  explicit Row(base::Result<Rows> rows) : rows_(std::move(rows)) {}

  // Reads the first row with `read(ColumnReader&)`; ErrNoRows without one.
  template <typename ReadFn>
  [[nodiscard]] base::Status scan(ReadFn&& read) {
    if (!rows_) return base::fail(rows_.error());
    auto more = rows_->next();
    if (!more) return base::fail(more.error());
    if (!*more) return base::fail(ErrNoRows);
    ColumnReader reader = rows_->columns();
    read(reader);
    base::Status readStatus = reader.status();
    base::Status closed = rows_->close();
    if (!readStatus) return readStatus;
    return closed;
  }

 private:
  base::Result<Rows> rows_;
};

// Runs every statement of `sql` to its end.
[[nodiscard]] base::Result<ExecResult> execAll(const Rows::Start& how, std::string_view sql,
                                               std::span<const Value> args);

}  // namespace db
