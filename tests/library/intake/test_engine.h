// The engine calls the intake makes, over a test database, with a record
// of every statement the query sets ran (its name and argument count).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/log/logger.h"
#include "library/db/database.h"
#include "library/db/tx.h"
#include "library/intake/engine_access.h"

namespace library::testing {

// Passes every statement on to the database, noting it first.
class TracingDBTX final : public db::DBTX {
 public:
  struct Statement {
    std::string name;  // from the "-- name: X" line, else the whole text
    size_t args = 0;
  };

  // Both the base object's target and the tests share ownership of the database, so the tracer can
  // outlive the code that created it.
  explicit TracingDBTX(std::shared_ptr<db::Database> db) : db_(std::move(db)) {}

  // Hands out a copy taken under the lock, so a caller can walk the list while other threads go on
  // adding statements.
  std::vector<Statement> statements() const {
    std::lock_guard lock(mu_);
    return statements_;
  }
  // The argument counts of the statements named `name`, in order.
  std::vector<size_t> argCountsOf(std::string_view name) const {
    std::vector<size_t> counts;
    // The loop runs over the copy from statements(), so mu_ is free again before the names are
    // compared. An unknown name gives an empty list.
    for (const Statement& s : statements()) {
      if (s.name == name) counts.push_back(s.args);
    }
    return counts;
  }

 protected:
  base::Result<db::ExecResult> exec(const base::Context& ctx, std::string_view sql,
                                    std::span<const db::Value> args) override {
    // Noted before the database is called, so a statement that then fails is in the record too.
    note(sql, args.size());
    return db_->ExecContext(ctx, sql, args);
  }
  base::Result<db::Rows> query(const base::Context& ctx, std::string_view sql,
                               std::span<const db::Value> args) override {
    note(sql, args.size());
    return db_->QueryContext(ctx, sql, args);
  }
  // Prepares the statement and keeps nothing but the outcome. It skips note(), so a check doesn't
  // show up in the counts a test compares.
  base::Status check(const base::Context& ctx, std::string_view sql) override {
    auto prepared = db_->PrepareContext(ctx, sql);
    if (!prepared) return base::fail(prepared.error());
    return base::ok();
  }

 private:
  void note(std::string_view sql, size_t args) {
    constexpr std::string_view kPrefix = "-- name: ";
    std::string name(sql);
    // "-- name: GetVideo :one" is stored as "GetVideo": the prefix is cut off and the name ends at
    // the next space. With no space left, find gives npos and substr takes the whole rest.
    if (sql.starts_with(kPrefix)) {
      std::string_view rest = sql.substr(kPrefix.size());
      name = std::string(rest.substr(0, rest.find(' ')));
    }
    std::lock_guard lock(mu_);
    statements_.push_back({std::move(name), args});
  }

  std::shared_ptr<db::Database> db_;
  mutable std::mutex mu_;
  std::vector<Statement> statements_;
};

// Runs query sets the way the intake asks for them, each call under its own deadline. withDB goes
// through the tracer, withTx through a write transaction, and both hang off one stop context.
class TestEngine final : public EngineAccess {
 public:
  TestEngine(std::shared_ptr<db::Database> db, base::log::Logger logger)
      : db_(db),
        tracing_(db),
        logger_(std::move(logger)),
        stop_(base::withCancel(base::Context::background())) {}

  base::Status withDB(const DBFunc& fn) override {
    if (!db_) return base::fail("library database is not initialized");
    // The deadline is a child of stop_.ctx, so stop() ends a running call before the 30 seconds
    // are up. cancel() follows once fn has returned, so fn must not keep ctx for later work.
    auto [ctx, cancel] = base::withTimeout(stop_.ctx, std::chrono::seconds(30));
    base::Status done = fn(ctx, queries::Queries(tracing_));
    cancel();
    return done;
  }
  base::Status withTx(const DBFunc& fn) override {
    if (!db_) return base::fail("library database is not initialized");
    auto [ctx, cancel] = base::withTimeout(stop_.ctx, std::chrono::seconds(30));
    base::Status done = db::inTransaction(ctx, *db_, db::TxMode::write,
                                          [&](db::Tx& tx) { return fn(ctx, queries::New(tx)); });
    cancel();
    return done;
  }
  std::shared_ptr<db::Database> database() const override { return db_; }
  base::Context stopContext() const override { return stop_.ctx; }
  base::log::Logger logger() const override { return logger_; }

  // Cancels the parent of the contexts made in withDB and withTx. Calls made afterwards still run
  // fn, but with a context that is already canceled.
  void stop() { stop_.cancel(); }
  const TracingDBTX& trace() const { return tracing_; }

 private:
  std::shared_ptr<db::Database> db_;
  TracingDBTX tracing_;
  base::log::Logger logger_;
  base::CancelableContext stop_;
};

}  // namespace library::testing
