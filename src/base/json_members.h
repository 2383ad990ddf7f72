// Records read and written by fixed JSON member names.
//
// Replies of outside services are read with the rules their writers expect:
// a missing or null member leaves the field at its zero value, a member of
// another kind is an error that names the member. Each record keeps its own
// explicit from_json built from readMember calls; `decodeJson` parses with
// parseJson and is the one place where decoding failures become an Error.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_parse.h"
#include "base/time_text.h"

namespace base {

// Thrown inside from_json functions; `decodeJson` turns it into an Error.
class JsonDecodeFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace json_detail {
[[noreturn]] void throwMismatch(const Json& value, std::string_view wanted);
[[noreturn]] void rethrowInside(std::string_view where, const std::exception& inner);
std::string describeKind(const Json& value);
}  // namespace json_detail

// The member or nullptr when it is missing or null.
const Json* findMember(const Json& object, std::string_view key);

// True when `value` is an object to read members from; false for null (the
// record stays as it is); anything else is a decoding failure.
bool expectObject(const Json& value);

void readValue(const Json& value, std::string& out);
void readValue(const Json& value, bool& out);
void readValue(const Json& value, int64_t& out);
void readValue(const Json& value, int32_t& out);
void readValue(const Json& value, double& out);
// Any JSON value, kept as it is.
void readValue(const Json& value, Json& out);
// An RFC 3339 text; a null leaves the time as it is.
void readValue(const Json& value, ZonedTime& out);

// A time as its RFC 3339 text with the fraction of the second it has.
Json timeToJson(const ZonedTime& time);

// A nested record: its own from_json, found by argument-dependent lookup.
template <typename T>
requires requires(const Json& j, T& t) { from_json(j, t); }
void readValue(const Json& value, T& out) { from_json(value, out); }

template <typename T>
void readValue(const Json& value, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return;
  }
  T v{};
  readValue(value, v);
  out = std::move(v);
}

template <typename T>
void readValue(const Json& value, std::vector<T>& out) {
  if (value.is_null()) {
    out.clear();
    return;
  }
  if (!value.is_array()) json_detail::throwMismatch(value, "array");
  std::vector<T> items;
  items.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    T item{};
    try {
      readValue(value[i], item);
    } catch (const JsonDecodeFailure& e) {
      json_detail::rethrowInside("element " + std::to_string(i), e);
    }
    items.push_back(std::move(item));
  }
  out = std::move(items);
}

// Reads member `key` into `out`; a missing or null member leaves `out` as it
// is (and resets an optional).
template <typename T>
void readMember(const Json& object, std::string_view key, T& out) {
  const Json* member = findMember(object, key);
  if (member == nullptr) {
    if constexpr (requires { out.reset(); }) {
      if (object.contains(key)) out.reset();
    }
    return;
  }
  try {
    readValue(*member, out);
  } catch (const JsonDecodeFailure& e) {
    json_detail::rethrowInside("member \"" + std::string(key) + "\"", e);
  }
}

// Parses `text` as JSON and decodes it with T's from_json. Every failure,
// of the syntax or of a member, is an Error whose text says what was wrong.
template <typename T>
[[nodiscard]] Result<T> decodeJson(std::string_view text) {
  auto parsed = parseJson(text);
  if (!parsed) return fail(wrap(parsed.error(), "json: invalid syntax"));
  T out{};
  try {
    readValue(*parsed, out);
  } catch (const JsonDecodeFailure& e) {
    return fail(std::string("json: cannot decode: ") + e.what());
  } catch (const std::exception& e) {
    return fail(std::string("json: cannot decode: ") + e.what());
  }
  return out;
}

}  // namespace base
