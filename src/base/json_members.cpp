/*
 * Reads single JSON values into C++ fields with strict kind checks. Mismatches are thrown as
 * JsonDecodeFailure, and each enclosing reader adds its own location to the text on the way out to
 * decodeJson. The scalar readers assign only after their checks pass, so a failure leaves the
 * target unchanged.
 */
#include "base/json_members.h"

#include <limits>

namespace base {
namespace json_detail {

std::string describeKind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    // Numbers show their value too, since a number may be refused for its range or fraction and
    // not for its kind.
    default:
      return "number " + value.dump();
  }
}

void throwMismatch(const Json& value, std::string_view wanted) {
  throw JsonDecodeFailure("cannot read " + describeKind(value) + " as " + std::string(wanted));
}

// Nested calls build a path from the outside in, such as: member "a": element 2: cannot read
// string as boolean.
void rethrowInside(std::string_view where, const std::exception& inner) {
  throw JsonDecodeFailure(std::string(where) + ": " + inner.what());
}

}  // namespace json_detail

const Json* findMember(const Json& object, std::string_view key) {
  // The result points into the object and is valid only as long as that member exists.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

bool expectObject(const Json& value) {
  if (value.is_null()) return false;
  if (!value.is_object()) json_detail::throwMismatch(value, "object");
  return true;
}

void readValue(const Json& value, std::string& out) {
  if (value.is_null()) return;
  if (!value.is_string()) json_detail::throwMismatch(value, "string");
  out = value.get<std::string>();
}

void readValue(const Json& value, bool& out) {
  if (value.is_null()) return;
  if (!value.is_boolean()) json_detail::throwMismatch(value, "boolean");
  out = value.get<bool>();
}

void readValue(const Json& value, int64_t& out) {
  if (value.is_null()) return;
  // This test comes first because is_number_integer also accepts unsigned values, and one above
  // the signed maximum, such as 9223372036854775808, would wrap to a negative number.
  if (value.is_number_unsigned()) {
    uint64_t u = value.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      json_detail::throwMismatch(value, "64-bit integer");
    }
    out = static_cast<int64_t>(u);
    return;
  }
  if (!value.is_number_integer()) json_detail::throwMismatch(value, "integer");
  out = value.get<int64_t>();
}

void readValue(const Json& value, int32_t& out) {
  // Null must be caught here: the wide reader would leave its 0 in place, and that would overwrite
  // the field.
  if (value.is_null()) return;
  int64_t wide = 0;
  readValue(value, wide);
  if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max()) {
    json_detail::throwMismatch(value, "32-bit integer");
  }
  out = static_cast<int32_t>(wide);
}

void readValue(const Json& value, double& out) {
  if (value.is_null()) return;
  // Integers are accepted as well, so 3 reads as 3.0.
  if (!value.is_number()) json_detail::throwMismatch(value, "number");
  out = value.get<double>();
}

void readValue(const Json& value, Json& out) { out = value; }

void readValue(const Json& value, ZonedTime& out) {
  if (value.is_null()) return;
  if (!value.is_string()) json_detail::throwMismatch(value, "RFC 3339 time");
  auto parsed = parseRfc3339(value.get_ref<const std::string&>());
  // The time parser's error is rethrown as a decode failure so that readMember can put the
  // member's name before it.
  if (!parsed) throw JsonDecodeFailure(parsed.error().text());
  out = *parsed;
}

Json timeToJson(const ZonedTime& time) { return formatRfc3339(time, TimeFraction::kNanos); }

}  // namespace base
