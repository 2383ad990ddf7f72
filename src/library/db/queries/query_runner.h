// The three ways a named query runs, over any DBTX:
//
//   ":one"  reads the first row into a record; ErrNoRows without one;
//   ":many" reads every row into a list (empty without rows);
//   ":exec" runs the statement; changing nothing is success.
//
// Records are read with readRow (row_readers.h), which must consume every
// column. Errors are the database's, unchanged.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "library/db/dbtx.h"
#include "library/db/queries/row_readers.h"
#include "library/db/sqlite_error.h"

namespace queries::detail {

// The arguments of one call: written inline ({id, arg.Title}) or built as a
// vector (list queries). Borrowed; they live as long as the call.
class Args {
 public:
  Args() = default;
  Args(std::initializer_list<db::Value> args) : span_(args.begin(), args.size()) {}
  Args(const std::vector<db::Value>& args) : span_(args) {}
  std::span<const db::Value> span() const { return span_; }

 private:
  std::span<const db::Value> span_;
};

template <typename T>
[[nodiscard]] base::Result<T> one(db::DBTX& db, const base::Context& ctx, std::string_view sql,
                                  Args args = {}) {
  auto rows = db.QueryContext(ctx, sql, args.span());
  if (!rows) return base::fail(rows.error());
  auto more = rows->next();
  if (!more) return base::fail(more.error());
  if (!*more) return base::fail(db::ErrNoRows);
  T value{};
  db::ColumnReader reader = rows->columns();
  readRow(reader, value);
  base::Status finished = reader.finish();
  // Closing runs a writing statement (UPDATE ... RETURNING) to its end.
  base::Status closed = rows->close();
  if (!finished) return base::fail(finished.error());
  if (!closed) return base::fail(closed.error());
  return value;
}

template <typename T>
[[nodiscard]] base::Result<std::vector<T>> many(db::DBTX& db, const base::Context& ctx, std::string_view sql,
                                                Args args = {}) {
  auto rows = db.QueryContext(ctx, sql, args.span());
  if (!rows) return base::fail(rows.error());
  std::vector<T> list;
  while (true) {
    auto more = rows->next();
    if (!more) return base::fail(more.error());
    if (!*more) return list;
    db::ColumnReader reader = rows->columns();
    readRow(reader, list.emplace_back());
    if (auto finished = reader.finish(); !finished) {
      (void)rows->close();
      return base::fail(finished.error());
    }
  }
}

[[nodiscard]] inline base::Status exec(db::DBTX& db, const base::Context& ctx, std::string_view sql,
                                       Args args = {}) {
  auto done = db.ExecContext(ctx, sql, args.span());
  if (!done) return base::fail(done.error());
  return base::ok();
}

// The text with the first "/*SLICE:<name>*/?" replaced by `count`
// placeholders joined by ",", or by "NULL" for none, so an IN list of no
// values matches nothing.
std::string expandSlice(std::string_view sql, std::string_view name, size_t count);

// The scalar arguments followed by one argument per list element.
template <typename Element>
std::vector<db::Value> withList(std::vector<db::Value> scalars, const std::vector<Element>& list) {
  scalars.reserve(scalars.size() + list.size());
  for (const Element& element : list) scalars.emplace_back(element);
  return scalars;
}

}  // namespace queries::detail
