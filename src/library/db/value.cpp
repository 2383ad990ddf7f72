/*
 * Derives a value's kind from the variant alternative it holds, with a flag telling bytes from
 * text.
 */
#include "library/db/value.h"

#include "base/time_text.h"

namespace db {

Value::Value(base::TimePoint t) : data_(base::formatDbTime(t)) {}

Value Value::blob(std::string bytes) {
  // Moving selects the owning string constructor; an lvalue would be borrowed and dangle after the
  // return.
  Value v(std::move(bytes));
  v.blob_ = true;
  return v;
}

Value::Kind Value::kind() const {
  switch (data_.index()) {
    case 0:
      return Kind::null;
    case 1:
      return Kind::integer;
    case 2:
      return Kind::real;
    default:
      // Borrowed views and owned strings both land here.
      return blob_ ? Kind::blob : Kind::text;
  }
}

std::string_view Value::text() const {
  if (auto* view = std::get_if<std::string_view>(&data_)) return *view;
  // Throws std::bad_variant_access for a null or a number.
  return std::get<std::string>(data_);
}

std::string_view Value::typeName() const {
  switch (kind()) {
    case Kind::null:
      return "<nil>";
    case Kind::integer:
      return "int64";
    case Kind::real:
      return "float64";
    case Kind::text:
      return "string";
    case Kind::blob:
      return "[]uint8";
  }
  return "<nil>";
}

}  // namespace db
