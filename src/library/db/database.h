// The shared database handle: a pool of connections over one database file,
// safe to use from any number of tasks at once.
//
// Opening the handle touches no file; connections open on first use, each
// with the pragmas of the data source (see data_source.h). Statements run
// on a pooled connection each; writers take turns at the handle's write
// gate (see write_gate.h), so a statement that writes waits there, and in
// SQLite's busy handler for writers of other handles, up to the busy
// time-out of the data source.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "library/db/conn.h"
#include "library/db/dbtx.h"
#include "library/db/pool.h"
#include "library/db/tx.h"

namespace db {

class Database final : public DBTX {
 public:
  // The name of the one driver there is.
  static constexpr std::string_view kDriver = "sqlite";

  // Fails for a driver other than "sqlite" and for a data source whose
  // query part does not parse.
  [[nodiscard]] static base::Result<std::shared_ptr<Database>> open(std::string_view driver,
                                                                    std::string_view dataSource);

  explicit Database(DataSource source) : pool_(std::make_shared<Pool>(std::move(source))) {}
  ~Database() override { close(); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // A write transaction waits for the write gate and begins with BEGIN
  // IMMEDIATE, the two waits together bounded by one busy time-out; a read
  // transaction begins with BEGIN and refuses statements that write.
  [[nodiscard]] base::Result<Tx> BeginTx(const base::Context& ctx, TxMode mode = TxMode::write);
  // A connection of the pool for the caller alone.
  [[nodiscard]] base::Result<Conn> conn(const base::Context& ctx);

  // Closes the idle connections; the others close as they come back. Calls
  // after this fail with ErrDatabaseClosed.
  void close() { pool_->close(); }

  // Idle connections kept for reuse (2 unless changed), besides the one
  // parked for the next writer.
  void setMaxIdleConns(size_t count) { pool_->setMaxIdle(count); }
  size_t openConnections() const { return pool_->openConnections(); }
  std::chrono::milliseconds busyTimeout() const { return pool_->source().busyTimeout; }

 protected:
  [[nodiscard]] base::Result<ExecResult> exec(const base::Context& ctx, std::string_view sql,
                                              std::span<const Value> args) override;
  [[nodiscard]] base::Result<Rows> query(const base::Context& ctx, std::string_view sql,
                                         std::span<const Value> args) override;
  [[nodiscard]] base::Status check(const base::Context& ctx, std::string_view sql) override;

 private:
  // A connection for one statement: the writer's when `sql` looks like it
  // writes, else a reader's.
  [[nodiscard]] base::Result<Lease> leaseFor(const base::Context& ctx, std::string_view sql,
                                             WriteGate::Deadline busyDeadline);

  std::shared_ptr<Pool> pool_;
};

}  // namespace db
