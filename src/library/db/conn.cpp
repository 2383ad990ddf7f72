/*
 * Runs statements on one leased connection, each with its own busy deadline counted from the call.
 * exec, query and check all pass through prepareStatement first, which fails once close has given
 * up the lease.
 */
#include "library/db/conn.h"

#include <chrono>

namespace db {

base::Result<Rows::Start> Conn::prepareStatement(const base::Context& ctx) {
  if (!lease_) return base::fail(ErrConnDone);
  auto deadline = std::chrono::steady_clock::now() + lease_->busyTimeout();
  // The false says the write gate is not held yet; pool_ goes along so that a writing statement
  // can take it.
  return Rows::Start{ctx, lease_.get(), false, pool_.get(), deadline};
}

base::Result<ExecResult> Conn::exec(const base::Context& ctx, std::string_view sql,
                                    std::span<const Value> args) {
  auto how = prepareStatement(ctx);
  if (!how) return base::fail(how.error());
  return execAll(*how, sql, args);
}

base::Result<Rows> Conn::query(const base::Context& ctx, std::string_view sql, std::span<const Value> args) {
  auto how = prepareStatement(ctx);
  if (!how) return base::fail(how.error());
  // The empty lease keeps ownership here, so the connection stays with this Conn when the rows
  // end.
  return Rows::start(*how, Lease(), sql, args);
}

base::Status Conn::check(const base::Context& ctx, std::string_view sql) {
  if (auto how = prepareStatement(ctx); !how) return base::fail(how.error());
  auto prepared = lease_->prepare(sql);
  if (!prepared) return base::fail(prepared.error());
  lease_->release(*prepared);
  return base::ok();
}

}  // namespace db
