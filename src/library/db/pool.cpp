/*
 * Lends connections out as leases and takes them back for reuse. A connection is idle in idle_,
 * parked at the write gate or owned by a lease, and open_, guarded by mu_, counts them all. A
 * writer takes the gate before its connection and normally leaves that connection parked for the
 * next writer; others return through giveBack, which keeps or closes them.
 */
#include "library/db/pool.h"

#include "library/db/sqlite_error.h"

namespace db {

Lease& Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // The old connection must go back first, or it would be dropped without lowering open_.
    release();
    pool_ = std::move(other.pool_);
    conn_ = std::move(other.conn_);
    gate_ = std::move(other.gate_);
    reusable_ = std::exchange(other.reusable_, true);
  }
  return *this;
}

void Lease::release() {
  if (!conn_) {
    gate_.release();
    pool_.reset();
    return;
  }
  // A connection still inside a transaction would hand it to its next
  // user; it is closed (which rolls the transaction back) before the gate
  // lets the next writer in.
  if (!sqlite3_get_autocommit(conn_->handle())) reusable_ = false;
  // Parking comes before the gate is released, so the next writer finds the connection there. One
  // that park hands back goes on to giveBack.
  if (gate_ && reusable_ && !pool_->closed()) conn_ = pool_->gate().park(std::move(conn_));
  if (conn_) pool_->giveBack(std::move(conn_), reusable_);
  gate_.release();
  pool_.reset();
  reusable_ = true;
}

base::Result<Lease> Pool::acquire(const base::Context& ctx) {
  if (auto err = ctx.err()) return base::fail(*err);
  {
    std::lock_guard lock(mu_);
    if (closed()) return base::fail(ErrDatabaseClosed);
    if (!idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      return Lease(shared_from_this(), std::move(conn));
    }
    // Counted under the lock, but opened outside it so that a slow open holds up nobody else; a
    // failed open takes the count back.
    ++open_;
  }
  auto conn = SqliteConnection::open(source_, ctx);
  if (!conn) {
    std::lock_guard lock(mu_);
    --open_;
    return base::fail(conn.error());
  }
  return Lease(shared_from_this(), std::move(*conn));
}

base::Result<Lease> Pool::acquireWriter(const base::Context& ctx, Deadline busyDeadline) {
  if (closed()) return base::fail(ErrDatabaseClosed);
  // Gate first, connection second: a writer waiting its turn ties up no connection.
  auto hold = gate_.acquire(ctx, busyDeadline);
  if (!hold) return base::fail(hold.error());
  Lease lease;
  if (auto parked = gate_.takeParked()) {
    lease = Lease(shared_from_this(), std::move(parked));
  } else {
    auto fresh = acquire(ctx);
    if (!fresh) return base::fail(fresh.error());
    lease = std::move(*fresh);
  }
  lease.holdGate(std::move(*hold));
  return lease;
}

void Pool::giveBack(std::unique_ptr<SqliteConnection> conn, bool reusable) {
  // Declared outside the locked block so that the connection is closed after mu_ is released.
  std::unique_ptr<SqliteConnection> closing;
  {
    std::lock_guard lock(mu_);
    if (reusable && !closed() && idle_.size() < maxIdle_) {
      idle_.push_back(std::move(conn));
      return;
    }
    --open_;
    closing = std::move(conn);
  }
}

void Pool::close() {
  std::vector<std::unique_ptr<SqliteConnection>> closing;
  {
    std::lock_guard lock(mu_);
    // The exchange lets one call do the closing; later calls return here.
    if (closed_.exchange(true)) return;
    closing.swap(idle_);
    open_ -= closing.size();
  }
  // The parked connection is counted in open_ but is not in idle_, so it is collected separately.
  if (auto parked = gate_.takeParked()) {
    std::lock_guard lock(mu_);
    --open_;
    closing.push_back(std::move(parked));
  }
}

void Pool::setMaxIdle(size_t count) {
  // Declared before the lock, hence destroyed after it: the surplus connections close with mu_
  // free.
  std::vector<std::unique_ptr<SqliteConnection>> closing;
  std::lock_guard lock(mu_);
  maxIdle_ = count;
  while (idle_.size() > maxIdle_) {
    closing.push_back(std::move(idle_.back()));
    idle_.pop_back();
    --open_;
  }
}

size_t Pool::openConnections() const {
  std::lock_guard lock(mu_);
  return open_;
}

}  // namespace db
