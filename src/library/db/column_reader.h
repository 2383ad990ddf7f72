// Reads the columns of the current row, in order, into typed fields.
//
//   reader.read(channel.ID, channel.CreatedAt, channel.Title);
//
// Integers, reals, text, booleans (0 or 1), times (the stored time text,
// or Unix seconds) and optionals of these; a NULL reads as an empty
// optional and fails for any other field. The first failure sticks and is
// what `status` reports.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "library/db/value.h"

namespace db {

class ColumnReader {
 public:
  explicit ColumnReader(sqlite3_stmt* stmt) : stmt_(stmt), count_(sqlite3_column_count(stmt)) {}

  template <typename... Fields>
  ColumnReader& read(Fields&... fields) {
    (readOne(fields), ...);
    return *this;
  }

  // Fails when columns were left unread, as a record with too few fields.
  [[nodiscard]] base::Status finish() const;
  [[nodiscard]] base::Status status() const;

  int columnCount() const { return count_; }
  int position() const { return next_; }

 private:
  void readOne(int64_t& field);
  void readOne(double& field);
  void readOne(bool& field);
  void readOne(std::string& field);
  void readOne(base::TimePoint& field);
  void readOne(Value& field);
  template <typename T>
  void readOne(std::optional<T>& field) {
    if (!claim()) return;
    if (sqlite3_column_type(stmt_, next_) == SQLITE_NULL) {
      field.reset();
      ++next_;
      return;
    }
    T value{};
    readOne(value);
    field = std::move(value);
  }

  // False (and the error set) when no further column can be read.
  bool claim();
  // Consumes the current column, failing on NULL; false on failure.
  bool takeNonNull(std::string_view typeName);
  void failAt(int column, std::string_view problem);

  sqlite3_stmt* stmt_;
  int count_;
  int next_ = 0;
  std::optional<base::Error> error_;
};

}  // namespace db
