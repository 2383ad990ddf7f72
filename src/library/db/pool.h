// The connection pool behind a database handle.
//
// Connections open on demand, without an upper limit, and a few idle ones
// are kept for reuse. Writers wait for the handle's write gate first; the
// connection that wrote last is parked at the gate for the next writer.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "library/db/data_source.h"
#include "library/db/sqlite_connection.h"
#include "library/db/write_gate.h"

namespace db {

class Pool;

// A connection taken from the pool for one statement or transaction; it
// goes back when the lease is released or destroyed.
class Lease {
 public:
  Lease() = default;
  Lease(Lease&&) noexcept = default;
  Lease& operator=(Lease&& other) noexcept;
  ~Lease() { release(); }

  SqliteConnection* get() const { return conn_.get(); }
  SqliteConnection* operator->() const { return conn_.get(); }
  explicit operator bool() const { return conn_ != nullptr; }

  // Keeps the write gate until release; the connection is then parked at
  // the gate for the next writer.
  void holdGate(WriteGate::Hold hold) { gate_ = std::move(hold); }
  bool holdsGate() const { return static_cast<bool>(gate_); }
  // The connection must not be reused (it may be left in a transaction).
  void discard() { reusable_ = false; }
  void release();

 private:
  friend class Pool;
  Lease(std::shared_ptr<Pool> pool, std::unique_ptr<SqliteConnection> conn)
      : pool_(std::move(pool)), conn_(std::move(conn)) {}

  std::shared_ptr<Pool> pool_;
  std::unique_ptr<SqliteConnection> conn_;
  WriteGate::Hold gate_;
  bool reusable_ = true;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  using Deadline = WriteGate::Deadline;

  explicit Pool(DataSource source) : source_(std::move(source)) {}

  const DataSource& source() const { return source_; }
  WriteGate& gate() { return gate_; }

  // An idle connection, or a new one.
  [[nodiscard]] base::Result<Lease> acquire(const base::Context& ctx);
  // The write gate, then the connection parked there (or any).
  [[nodiscard]] base::Result<Lease> acquireWriter(const base::Context& ctx, Deadline busyDeadline);

  // Closes the idle connections; leased ones close when they come back.
  void close();
  bool closed() const { return closed_.load(); }
  void setMaxIdle(size_t count);
  // Connections open now, leased or idle.
  size_t openConnections() const;

 private:
  friend class Lease;
  void giveBack(std::unique_ptr<SqliteConnection> conn, bool reusable);

  const DataSource source_;
  WriteGate gate_;
  std::atomic<bool> closed_{false};
  mutable std::mutex mu_;
  size_t maxIdle_ = 2;
  size_t open_ = 0;
  std::vector<std::unique_ptr<SqliteConnection>> idle_;
};

}  // namespace db
