// The value of a log attribute, and the attribute itself.
//
// A Value keeps what it was given as it is (a number stays a number, an
// error stays an error); turning it into text is left to the handler that
// writes it, and happens only for records that pass the level check. A lazy
// value goes further: it computes its value only when a handler needs it.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "base/error.h"

namespace base::log {

struct Attr;

namespace detail {
// Characters are not numbers: logging one is almost always a mistake.
template <typename T>
concept Character = std::same_as<T, char> || std::same_as<T, wchar_t> || std::same_as<T, char8_t> ||
    std::same_as<T, char16_t> || std::same_as<T, char32_t>;
}  // namespace detail

class Value {
 public:
  // In the order of the alternatives of `data_`.
  enum class Kind { text, int64, uint64, float64, boolean, duration, time, error, list, group, lazy };
  using Compute = std::function<Value()>;

  // The empty text.
  Value() = default;

  Value(std::string text) : data_(std::in_place_index<0>, std::move(text)) {}
  Value(std::string_view text) : data_(std::in_place_index<0>, text) {}
  // A null pointer is written as "(null)", as C's printf does.
  Value(const char* text) : data_(std::in_place_index<0>, text ? text : "(null)") {}
  Value(const std::filesystem::path& path) : data_(std::in_place_index<0>, path.string()) {}

  template <std::signed_integral T>
  requires(!detail::Character<T>) Value(T number)
      : data_(std::in_place_index<1>, static_cast<std::int64_t>(number)) {}

  template <std::unsigned_integral T>
  requires(!detail::Character<T> && !std::same_as<T, bool>) Value(T number)
      : data_(std::in_place_index<2>, static_cast<std::uint64_t>(number)) {}

  template <std::floating_point T>
  Value(T number) : data_(std::in_place_index<3>, static_cast<double>(number)) {}

  // A template, so that pointers and numbers never turn into booleans.
  template <std::same_as<bool> T>
  Value(T flag) : data_(std::in_place_index<4>, flag) {}

  template <typename Rep, typename Period>
  Value(std::chrono::duration<Rep, Period> duration)
      : data_(std::in_place_index<5>, std::chrono::duration_cast<Duration>(duration)) {}

  template <typename D>
  Value(std::chrono::time_point<std::chrono::system_clock, D> time)
      : data_(std::in_place_index<6>, std::chrono::time_point_cast<Duration>(time)) {}

  Value(Error err) : data_(std::in_place_index<7>, std::move(err)) {}

  Value(std::vector<std::string> list) : data_(std::in_place_index<8>, std::move(list)) {}

  // Attributes written under this attribute's key: "key.member" in text
  // lines, a nested object in JSON lines. A group without a key adds its
  // members to the enclosing level.
  static Value group(std::vector<Attr> attrs);

  // A value computed only when a record that holds it is handled, for
  // values that are costly to produce.
  static Value lazy(Compute compute);

  Kind kind() const { return static_cast<Kind>(data_.index()); }

  // Accessors for the kind the value has; asking for another is a
  // programmer error.
  const std::string& text() const { return std::get<0>(data_); }
  std::int64_t int64() const { return std::get<1>(data_); }
  std::uint64_t uint64() const { return std::get<2>(data_); }
  double float64() const { return std::get<3>(data_); }
  bool boolean() const { return std::get<4>(data_); }
  Duration duration() const { return std::get<5>(data_); }
  TimePoint time() const { return std::get<6>(data_); }
  const Error& error() const { return std::get<7>(data_); }
  const std::vector<std::string>& list() const { return std::get<8>(data_); }
  const std::vector<Attr>& groupAttrs() const;

  // The value itself, or for a lazy value what it computes (followed until
  // the result is not lazy). A computation that throws gives a text saying
  // so: logging never fails the caller.
  Value resolve() const;

  // The empty text: an attribute with no key and this value is left out.
  bool isEmpty() const { return kind() == Kind::text && text().empty(); }

  // The text form that text lines write before quoting: numbers in
  // decimal, durations as "1m30s", times as local RFC 3339 with
  // milliseconds, errors as their text, lists as "[a b]".
  std::string toString() const;

  // Integers compare by value across signedness, errors by text, lazy
  // values by identity.
  friend bool operator==(const Value& a, const Value& b);

 private:
  using GroupPtr = std::shared_ptr<const std::vector<Attr>>;
  using ComputePtr = std::shared_ptr<const Compute>;

  std::variant<std::string, std::int64_t, std::uint64_t, double, bool, Duration, TimePoint, Error,
               std::vector<std::string>, GroupPtr, ComputePtr>
      data_;
};

// Shows the text form in test failures.
void PrintTo(const Value& value, std::ostream* os);

struct Attr {
  std::string key;
  Value value;

  friend bool operator==(const Attr& a, const Attr& b) = default;
};

// `value`, or what it computes when it is lazy (kept in `storage`): no copy
// of a value that needs no computing.
inline const Value& resolved(const Value& value, Value& storage) {
  if (value.kind() != Value::Kind::lazy) return value;
  storage = value.resolve();
  return storage;
}

// Calls `fn(key, value)` for every attribute in order, with lazy values
// resolved, the attributes of groups flattened under "group.key" (after
// `keyPrefix`), and empty attributes and empty groups left out.
template <typename Fn>
void forEachFlattened(std::span<const Attr> attrs, std::string& keyPrefix, Fn&& fn) {
  for (const Attr& attr : attrs) {
    Value storage;
    const Value& value = resolved(attr.value, storage);
    if (attr.key.empty() && value.isEmpty()) continue;
    if (value.kind() != Value::Kind::group) {
      std::size_t mark = keyPrefix.size();
      keyPrefix += attr.key;
      fn(std::string_view(keyPrefix), value);
      keyPrefix.resize(mark);
      continue;
    }
    std::size_t mark = keyPrefix.size();
    if (!attr.key.empty()) keyPrefix.append(attr.key).push_back('.');
    forEachFlattened(value.groupAttrs(), keyPrefix, fn);
    keyPrefix.resize(mark);
  }
}

}  // namespace base::log
