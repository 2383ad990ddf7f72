// A transaction on one connection of a handle's pool.
//
// A write transaction begins with BEGIN IMMEDIATE while holding the
// handle's write gate, so it never has to upgrade a read lock (which SQLite
// may refuse in WAL mode) and other writers of this process wait for it in
// the gate. A read transaction begins with BEGIN and refuses a statement
// that writes (ErrWriteInReadTx). The transaction ends with Commit
// or Rollback; destroying an unfinished one rolls it back. When the
// Context it was begun with ends, it is rolled back at its next use; when
// SQLite rolled it back after a failed statement, its next use fails with
// ErrTxDone.
#pragma once

#include <memory>
#include <optional>

#include "base/context.h"
#include "base/error.h"
#include "library/db/dbtx.h"
#include "library/db/pool.h"

namespace db {

enum class TxMode { read, write };

class Tx final : public DBTX {
 public:
  Tx(Tx&&) noexcept = default;
  Tx& operator=(Tx&&) noexcept = default;
  ~Tx() override;

  [[nodiscard]] base::Status Commit();
  [[nodiscard]] base::Status Rollback();

  // Begins a transaction on `lease`, which holds the write gate for a write
  // transaction; BEGIN waits for a busy database until `busyDeadline`, the
  // one the gate was waited for with.
  [[nodiscard]] static base::Result<Tx> begin(const base::Context& ctx, std::shared_ptr<Pool> pool,
                                              Lease lease, TxMode mode, WriteGate::Deadline busyDeadline);

 protected:
  [[nodiscard]] base::Result<ExecResult> exec(const base::Context& ctx, std::string_view sql,
                                              std::span<const Value> args) override;
  [[nodiscard]] base::Result<Rows> query(const base::Context& ctx, std::string_view sql,
                                         std::span<const Value> args) override;
  [[nodiscard]] base::Status check(const base::Context& ctx, std::string_view sql) override;

 private:
  Tx(std::shared_ptr<Pool> pool, Lease lease, base::Context ctx, TxMode mode)
      : pool_(std::move(pool)), lease_(std::move(lease)), ctx_(std::move(ctx)), mode_(mode) {}

  // The Start of a statement, or the reason none may run.
  [[nodiscard]] base::Result<Rows::Start> prepareStatement(const base::Context& ctx);
  [[nodiscard]] base::Status end(std::string_view sql);

  std::shared_ptr<Pool> pool_;
  Lease lease_;
  std::optional<base::Context> ctx_;
  TxMode mode_ = TxMode::write;
};

// Runs `fn` in a transaction that commits when `fn` succeeds and rolls back
// on any error of `fn` or of the commit.
template <typename DatabaseT, typename Fn>
[[nodiscard]] base::Status inTransaction(const base::Context& ctx, DatabaseT& database, TxMode mode,
                                         Fn&& fn) {
  auto tx = database.BeginTx(ctx, mode);
  if (!tx) return base::fail(tx.error());
  base::Status done = fn(*tx);
  if (!done) {
    (void)tx->Rollback();
    return done;
  }
  return tx->Commit();
}

}  // namespace db
