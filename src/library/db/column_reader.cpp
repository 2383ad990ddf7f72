/*
 * Turns the columns of a SQLite row into typed values, left to right, with one cursor shared by
 * the readOne overloads. Each overload claims the column at the cursor, then converts by the
 * storage class SQLite reports. The first error is kept and turns later reads into no-ops, so a
 * caller can read a whole row and check once: with finish when the row must be used up, with
 * status when it need not be.
 */
#include "library/db/column_reader.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "base/time_text.h"

namespace db {
namespace {

// The text call comes before the byte count because it may convert the value, and the count must
// be that of the converted text. The view points into SQLite's memory and ends with the next step
// or reset of the statement.
std::string_view columnText(sqlite3_stmt* stmt, int column) {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return data ? std::string_view(data, sqlite3_column_bytes(stmt, column)) : std::string_view();
}

}  // namespace

base::Status ColumnReader::status() const {
  if (error_) return base::fail(*error_);
  return base::ok();
}

base::Status ColumnReader::finish() const {
  if (error_) return base::fail(*error_);
  // Reading two fields from a row of three gives "expected 3 destination arguments in Scan, not
  // 2".
  if (next_ != count_) {
    return base::fail(fmt::format("sql: expected {} destination arguments in Scan, not {}", count_, next_));
  }
  return base::ok();
}

// Checks without advancing, so the optional overload can claim a column, see that it is not NULL
// and pass it to a plain overload that claims it again.
bool ColumnReader::claim() {
  if (error_) return false;
  if (next_ >= count_) {
    error_ = base::Error(fmt::format("sql: expected {} destination arguments in Scan, not more", count_));
    return false;
  }
  return true;
}

void ColumnReader::failAt(int column, std::string_view problem) {
  const char* name = sqlite3_column_name(stmt_, column);
  error_ = base::Error(
      fmt::format("sql: Scan error on column index {}, name \"{}\": {}", column, name ? name : "", problem));
}

// After success next_ is already past the column, which is why callers work on next_ - 1.
bool ColumnReader::takeNonNull(std::string_view typeName) {
  if (!claim()) return false;
  if (sqlite3_column_type(stmt_, next_) == SQLITE_NULL) {
    failAt(next_, fmt::format("converting NULL to {} is unsupported", typeName));
    return false;
  }
  ++next_;
  return true;
}

void ColumnReader::readOne(int64_t& field) {
  if (!takeNonNull("integer")) return;
  int column = next_ - 1;
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      field = sqlite3_column_int64(stmt_, column);
      return;
    case SQLITE_FLOAT: {
      double value = sqlite3_column_double(stmt_, column);
      // Accepts whole numbers only: 3.0 reads as 3, 3.5 fails. The bound lies just below 2^63,
      // about 9.22e18, past which the cast would be undefined.
      if (value == std::trunc(value) && std::abs(value) < 9.2e18) {
        field = static_cast<int64_t>(value);
        return;
      }
      break;
    }
    default: {
      std::string_view text = columnText(stmt_, column);
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), field);
      // The number must fill the text: "42" reads as 42, while "42a", empty text and values beyond
      // int64_t fail.
      if (ec == std::errc() && end == text.data() + text.size()) return;
    }
  }
  failAt(column, fmt::format("converting \"{}\" to integer", columnText(stmt_, column)));
}

void ColumnReader::readOne(double& field) {
  if (!takeNonNull("real")) return;
  int column = next_ - 1;
  int type = sqlite3_column_type(stmt_, column);
  if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
    field = sqlite3_column_double(stmt_, column);
    return;
  }
  failAt(column, fmt::format("converting \"{}\" to real", columnText(stmt_, column)));
}

void ColumnReader::readOne(bool& field) {
  int64_t value = 0;
  readOne(value);
  field = value != 0;
}

void ColumnReader::readOne(std::string& field) {
  if (!takeNonNull("text")) return;
  field.assign(columnText(stmt_, next_ - 1));
}

void ColumnReader::readOne(base::TimePoint& field) {
  if (!takeNonNull("time")) return;
  int column = next_ - 1;
  if (sqlite3_column_type(stmt_, column) == SQLITE_INTEGER) {
    field = base::TimePoint(std::chrono::seconds(sqlite3_column_int64(stmt_, column)));
    return;
  }
  auto parsed = base::parseDbTime(columnText(stmt_, column));
  if (!parsed) {
    failAt(column, parsed.error().text());
    return;
  }
  field = parsed->instant;
}

void ColumnReader::readOne(Value& field) {
  if (!claim()) return;
  // NULL is a valid Value, so this overload advances by itself instead of going through
  // takeNonNull.
  int column = next_++;
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL:
      field = Value();
      return;
    case SQLITE_INTEGER:
      field = Value(sqlite3_column_int64(stmt_, column));
      return;
    case SQLITE_FLOAT:
      field = Value(sqlite3_column_double(stmt_, column));
      return;
    case SQLITE_BLOB: {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
      // SQLite gives a null pointer for a zero-length blob, which std::string must not be built
      // from.
      field = Value::blob(std::string(data ? data : "", sqlite3_column_bytes(stmt_, column)));
      return;
    }
    default:
      field = Value(std::string(columnText(stmt_, column)));
  }
}

}  // namespace db
