#include "library/db/tx.h"

#include <sqlite3.h>

#include <chrono>

#include "library/db/sqlite_error.h"

namespace db {
namespace {

// Ending a transaction must run even when the caller's Context ended.
const base::Context& endContext() {
  static const base::Context background = base::Context::background();
  return background;
}

}  // namespace

base::Result<Tx> Tx::begin(const base::Context& ctx, std::shared_ptr<Pool> pool, Lease lease, TxMode mode,
                           WriteGate::Deadline busyDeadline) {
  Rows::Start how{ctx, lease.get(), lease.holdsGate(), pool.get(), busyDeadline};
  auto begun = execAll(how, mode == TxMode::write ? "BEGIN IMMEDIATE" : "BEGIN", {});
  if (!begun) return base::fail(begun.error());
  return Tx(std::move(pool), std::move(lease), ctx, mode);
}

Tx::~Tx() {
  if (lease_) (void)end("ROLLBACK");
}

base::Result<Rows::Start> Tx::prepareStatement(const base::Context& ctx) {
  if (!lease_) return base::fail(ErrTxDone);
  // SQLite rolls the whole transaction back itself when a statement in it
  // is interrupted or meets a full disk or an I/O error; what follows would
  // otherwise run on its own, committed at once.
  if (sqlite3_get_autocommit(lease_->handle())) {
    lease_.release();
    return base::fail(ErrTxDone);
  }
  if (auto err = ctx_->err()) {
    (void)end("ROLLBACK");
    return base::fail(*err);
  }
  auto deadline = std::chrono::steady_clock::now() + lease_->busyTimeout();
  return Rows::Start{ctx, lease_.get(), lease_.holdsGate(), pool_.get(), deadline, mode_ == TxMode::read};
}

base::Result<ExecResult> Tx::exec(const base::Context& ctx, std::string_view sql,
                                  std::span<const Value> args) {
  auto how = prepareStatement(ctx);
  if (!how) return base::fail(how.error());
  return execAll(*how, sql, args);
}

base::Result<Rows> Tx::query(const base::Context& ctx, std::string_view sql, std::span<const Value> args) {
  auto how = prepareStatement(ctx);
  if (!how) return base::fail(how.error());
  return Rows::start(*how, Lease(), sql, args);
}

base::Status Tx::check(const base::Context& ctx, std::string_view sql) {
  auto how = prepareStatement(ctx);
  if (!how) return base::fail(how.error());
  auto prepared = lease_->prepare(sql);
  if (!prepared) return base::fail(prepared.error());
  lease_->release(*prepared);
  return base::ok();
}

base::Status Tx::Commit() {
  if (!lease_) return base::fail(ErrTxDone);
  if (auto err = ctx_->err()) {
    (void)end("ROLLBACK");
    return base::fail(*err);
  }
  base::Status committed = end("COMMIT");
  // A failed commit can leave the transaction open; it must not outlive us.
  if (!committed && lease_) (void)end("ROLLBACK");
  return committed;
}

base::Status Tx::Rollback() {
  if (!lease_) return base::fail(ErrTxDone);
  return end("ROLLBACK");
}

// Runs COMMIT or ROLLBACK; the connection goes back to the pool unless a
// failed commit left the transaction open.
base::Status Tx::end(std::string_view sql) {
  auto deadline = std::chrono::steady_clock::now() + lease_->busyTimeout();
  Rows::Start how{endContext(), lease_.get(), lease_.holdsGate(), pool_.get(), deadline};
  auto ended = execAll(how, sql, {});
  if (ended || sqlite3_get_autocommit(lease_->handle())) lease_.release();
  if (!ended) return base::fail(ended.error());
  return base::ok();
}

}  // namespace db
