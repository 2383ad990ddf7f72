// A value bound to a placeholder or read from a column.
//
// Booleans bind as 0 and 1, times as the stored time text of
// base::formatDbTime (UTC), and an empty optional as NULL. Text passed as a
// view or a const reference is borrowed: it must outlive the call it is an
// argument of, which arguments written inline always do; text passed as a
// temporary string is owned.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/clock.h"

namespace db {

class Value {
 public:
  enum class Kind { null, integer, real, text, blob };

  Value() = default;
  Value(std::nullopt_t) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) Value(T v) : data_(static_cast<int64_t>(v)) {}
  Value(bool v) : data_(int64_t{v ? 1 : 0}) {}
  Value(double v) : data_(v) {}
  Value(std::string_view v) : data_(v) {}
  Value(const char* v) : data_(std::string_view(v)) {}
  Value(const std::string& v) : data_(std::string_view(v)) {}
  Value(std::string&& v) : data_(std::move(v)) {}
  Value(base::TimePoint t);
  template <typename T>
  Value(const std::optional<T>& v) : Value(v ? Value(*v) : Value()) {}

  // Bytes rather than text; owned.
  static Value blob(std::string bytes);

  Kind kind() const;
  bool isNull() const { return std::holds_alternative<std::monostate>(data_); }
  // Valid for the kind the value has.
  int64_t integer() const { return std::get<int64_t>(data_); }
  double real() const { return std::get<double>(data_); }
  std::string_view text() const;

  // The name of the kind as error texts show it ("int64", "float64",
  // "string", "[]uint8", "<nil>").
  std::string_view typeName() const;

 private:
  std::variant<std::monostate, int64_t, double, std::string_view, std::string> data_;
  bool blob_ = false;
};

}  // namespace db
