// A single connection taken from a handle's pool for one caller's
// exclusive use until it is closed (or destroyed). Statements that write
// take the handle's write gate for their run.
#pragma once

#include <memory>

#include "library/db/dbtx.h"
#include "library/db/pool.h"

namespace db {

inline const base::Error ErrConnDone{"sql: connection is already closed"};

class Conn final : public DBTX {
 public:
  Conn(std::shared_ptr<Pool> pool, Lease lease) : pool_(std::move(pool)), lease_(std::move(lease)) {}
  Conn(Conn&&) noexcept = default;
  Conn& operator=(Conn&&) noexcept = default;
  ~Conn() override = default;

  // Gives the connection back to the pool.
  void close() { lease_.release(); }

 protected:
  [[nodiscard]] base::Result<ExecResult> exec(const base::Context& ctx, std::string_view sql,
                                              std::span<const Value> args) override;
  [[nodiscard]] base::Result<Rows> query(const base::Context& ctx, std::string_view sql,
                                         std::span<const Value> args) override;
  [[nodiscard]] base::Status check(const base::Context& ctx, std::string_view sql) override;

 private:
  [[nodiscard]] base::Result<Rows::Start> prepareStatement(const base::Context& ctx);

  std::shared_ptr<Pool> pool_;
  Lease lease_;
};

}  // namespace db
