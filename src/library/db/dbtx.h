// What a query set runs on: the database handle, a transaction begun on
// it, or a connection taken from it. Every call takes the Context it runs
// under first; a call whose Context has already ended fails at once with
// the Context's error, and one whose Context ends while it runs is stopped
// and fails the same way.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "library/db/rows.h"
#include "library/db/value.h"

namespace db {

class PreparedStatement;

class DBTX {
 public:
  virtual ~DBTX() = default;

  // Runs every statement of `sql` to its end.
  [[nodiscard]] base::Result<ExecResult> ExecContext(const base::Context& ctx, std::string_view sql,
                                                     std::span<const Value> args = {}) {
    return exec(ctx, sql, args);
  }
  [[nodiscard]] base::Result<ExecResult> ExecContext(const base::Context& ctx, std::string_view sql,
                                                     std::initializer_list<Value> args) {
    return exec(ctx, sql, std::span(args.begin(), args.size()));
  }

  // Checks `sql` once; the statement then runs on whatever connection
  // serves each call, prepared there from its cache.
  [[nodiscard]] base::Result<PreparedStatement> PrepareContext(const base::Context& ctx,
                                                               std::string_view sql);

  [[nodiscard]] base::Result<Rows> QueryContext(const base::Context& ctx, std::string_view sql,
                                                std::span<const Value> args = {}) {
    return query(ctx, sql, args);
  }
  [[nodiscard]] base::Result<Rows> QueryContext(const base::Context& ctx, std::string_view sql,
                                                std::initializer_list<Value> args) {
    return query(ctx, sql, std::span(args.begin(), args.size()));
  }

  Row QueryRowContext(const base::Context& ctx, std::string_view sql, std::span<const Value> args = {}) {
    return Row(query(ctx, sql, args));
  }
  Row QueryRowContext(const base::Context& ctx, std::string_view sql, std::initializer_list<Value> args) {
    return Row(query(ctx, sql, std::span(args.begin(), args.size())));
  }

 protected:
  [[nodiscard]] virtual base::Result<ExecResult> exec(const base::Context& ctx, std::string_view sql,
                                                      std::span<const Value> args) = 0;
  [[nodiscard]] virtual base::Result<Rows> query(const base::Context& ctx, std::string_view sql,
                                                 std::span<const Value> args) = 0;
  // Compiles `sql` once to report its errors.
  [[nodiscard]] virtual base::Status check(const base::Context& ctx, std::string_view sql) = 0;
};

// A statement text checked once and run through the DBTX it came from,
// which must outlive it.
class PreparedStatement {
 public:
  PreparedStatement(DBTX& owner, std::string sql) : owner_(&owner), sql_(std::move(sql)) {}

  const std::string& sql() const { return sql_; }

  [[nodiscard]] base::Result<ExecResult> ExecContext(const base::Context& ctx,
                                                     std::span<const Value> args = {}) {
    return owner_->ExecContext(ctx, sql_, args);
  }
  [[nodiscard]] base::Result<Rows> QueryContext(const base::Context& ctx, std::span<const Value> args = {}) {
    return owner_->QueryContext(ctx, sql_, args);
  }
  Row QueryRowContext(const base::Context& ctx, std::span<const Value> args = {}) {
    return owner_->QueryRowContext(ctx, sql_, args);
  }

 private:
  DBTX* owner_;
  std::string sql_;
};

inline base::Result<PreparedStatement> DBTX::PrepareContext(const base::Context& ctx, std::string_view sql) {
  if (auto checked = check(ctx, sql); !checked) return base::fail(checked.error());
  return PreparedStatement(*this, std::string(sql));
}

}  // namespace db
