/*
 * Serves statements on connections leased from the pool, choosing a writer's or a reader's lease
 * by the first keyword. exec and query fix a deadline before leasing, so waits for the gate and
 * for SQLite's lock draw on one busy time-out. query, BeginTx and conn move the lease into what
 * they return, which then keeps the connection; exec and check need it only for the call.
 */
#include "library/db/database.h"

#include <fmt/format.h>

#include <cctype>

#include "library/db/sqlite_error.h"

namespace db {
namespace {

// The first keyword of `sql`, after blanks and comments, in lower case.
std::string firstKeyword(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size()) {
    if (std::isspace(static_cast<unsigned char>(sql[i]))) {
      ++i;
    } else if (sql.substr(i).starts_with("--")) {
      // A comment that never ends takes up the rest of the text and leaves an empty word, which
      // looksLikeWrite counts as a write.
      size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (sql.substr(i).starts_with("/*")) {
      size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else {
      break;
    }
  }
  std::string word;
  // The cap of 8 is one letter more than "explain", the longest keyword compared, so a longer word
  // is never cut down to a match.
  while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])) && word.size() < 8) {
    word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(sql[i++]))));
  }
  return word;
}

// Only decides which connection serves the statement: a statement that
// writes after all takes the gate once it is prepared.
bool looksLikeWrite(std::string_view sql) {
  std::string word = firstKeyword(sql);
  return !(word == "select" || word == "values" || word == "with" || word == "explain");
}

}  // namespace

base::Result<std::shared_ptr<Database>> Database::open(std::string_view driver, std::string_view dataSource) {
  if (driver != kDriver)
    return base::fail(fmt::format("sql: unknown driver \"{}\" (forgotten import?)", driver));
  auto source = parseDataSource(dataSource);
  if (!source) return base::fail(source.error());
  return std::make_shared<Database>(std::move(*source));
}

base::Result<Lease> Database::leaseFor(const base::Context& ctx, std::string_view sql,
                                       WriteGate::Deadline busyDeadline) {
  // Checked ahead of both branches, so a call that has already ended does not queue at the gate.
  if (auto err = ctx.err()) return base::fail(*err);
  if (looksLikeWrite(sql)) return pool_->acquireWriter(ctx, busyDeadline);
  return pool_->acquire(ctx);
}

base::Result<ExecResult> Database::exec(const base::Context& ctx, std::string_view sql,
                                        std::span<const Value> args) {
  // Taken before the lease so that time at the gate counts: with a 30 s time-out and 10 s spent
  // there, 20 s remain for SQLite's lock.
  auto deadline = std::chrono::steady_clock::now() + busyTimeout();
  auto lease = leaseFor(ctx, sql, deadline);
  if (!lease) return base::fail(lease.error());
  // holdsGate tells the run whether this call already has the gate, so that it does not wait for
  // itself.
  return execAll({ctx, lease->get(), lease->holdsGate(), pool_.get(), deadline}, sql, args);
}

base::Result<Rows> Database::query(const base::Context& ctx, std::string_view sql,
                                   std::span<const Value> args) {
  auto deadline = std::chrono::steady_clock::now() + busyTimeout();
  auto lease = leaseFor(ctx, sql, deadline);
  if (!lease) return base::fail(lease.error());
  // Built before the move below, while lease still owns the connection and can answer for it; the
  // pointer stays valid as ownership passes to the rows.
  Rows::Start how{ctx, lease->get(), lease->holdsGate(), pool_.get(), deadline};
  return Rows::start(how, std::move(*lease), sql, args);
}

base::Status Database::check(const base::Context& ctx, std::string_view sql) {
  // Preparing needs no write gate, so an ordinary connection serves even for text that writes.
  auto lease = pool_->acquire(ctx);
  if (!lease) return base::fail(lease.error());
  auto prepared = (*lease)->prepare(sql);
  if (!prepared) return base::fail(prepared.error());
  (*lease)->release(*prepared);
  return base::ok();
}

base::Result<Tx> Database::BeginTx(const base::Context& ctx, TxMode mode) {
  if (auto err = ctx.err()) return base::fail(*err);
  auto deadline = std::chrono::steady_clock::now() + busyTimeout();
  // A read transaction stays clear of the gate, or it would hold up writers for its whole length.
  auto lease = mode == TxMode::write ? pool_->acquireWriter(ctx, deadline) : pool_->acquire(ctx);
  if (!lease) return base::fail(lease.error());
  // One deadline for the gate and for BEGIN IMMEDIATE: the wait as a whole
  // is bounded by the busy time-out, as a single statement's is.
  return Tx::begin(ctx, pool_, std::move(*lease), mode, deadline);
}

base::Result<Conn> Database::conn(const base::Context& ctx) {
  auto lease = pool_->acquire(ctx);
  if (!lease) return base::fail(lease.error());
  // This lease comes without the gate, so a caller that keeps the connection for long does not
  // block writers by holding it.
  return Conn(pool_, std::move(*lease));
}

}  // namespace db
