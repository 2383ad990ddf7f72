// What the intake needs of the engine that owns it: the engine's database
// calls, its stop signal and its logger. The engine implements this; tests
// implement it over a temporary database.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "base/context.h"
#include "base/error.h"
#include "base/log/logger.h"
#include "library/db/database.h"
#include "library/db/queries/queries.h"

namespace library {

class EngineAccess {
 public:
  using DBFunc = std::function<base::Status(const base::Context&, const queries::Queries&)>;

  virtual ~EngineAccess() = default;

  // Runs `fn` once under a context that ends the database time-out after
  // the call began, or with the stop signal; fails with "library database
  // is not initialized" when the engine has no database.
  [[nodiscard]] virtual base::Status withDB(const DBFunc& fn) = 0;
  // As withDB, inside one write transaction whose query set `fn` receives:
  // committed when `fn` succeeds, rolled back otherwise.
  [[nodiscard]] virtual base::Status withTx(const DBFunc& fn) = 0;

  // The handle behind withDB, for statements outside the query set; null
  // when the engine has no database.
  virtual std::shared_ptr<db::Database> database() const = 0;
  virtual base::Context stopContext() const = 0;
  virtual base::log::Logger logger() const = 0;
};

// Runs one query that yields a value (a base::Result) through
// engine.withDB and answers it: the query's value or error, or withDB's.
template <typename Query>
[[nodiscard]] auto withDBValue(EngineAccess& engine, Query&& query)
    -> std::invoke_result_t<Query&, const base::Context&, const queries::Queries&> {
  using Answer = std::invoke_result_t<Query&, const base::Context&, const queries::Queries&>;
  std::optional<Answer> answer;
  auto done = engine.withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    answer.emplace(query(ctx, q));
    if (!*answer) return base::fail(answer->error());
    return base::ok();
  });
  if (!done) return base::fail(done.error());
  return std::move(*answer);
}

}  // namespace library
