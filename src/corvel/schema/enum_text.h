// Names and numbers of the claim schemas' enums, through the descriptors
// the runtime builds once at start.
#pragma once

#include <google/protobuf/generated_enum_reflection.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvel::schema {

// The value's name, or its decimal number when the value has no name.
template <typename E>
std::string enumText(E value) {
  const auto* descriptor = google::protobuf::GetEnumDescriptor<E>();
  if (const auto* v = descriptor->FindValueByNumber(static_cast<int>(value))) return v->name();
  return std::to_string(static_cast<int>(value));
}

// The number of the value named `name` exactly, if there is one.
template <typename E>
std::optional<E> enumByName(std::string_view name) {
  const auto* descriptor = google::protobuf::GetEnumDescriptor<E>();
  if (const auto* v = descriptor->FindValueByName(std::string(name))) return static_cast<E>(v->number());
  return std::nullopt;
}

// The value of `To` with the same name as `value` of `From`, else To's 0.
template <typename To, typename From>
To enumByNameOf(From value) {
  const auto* from = google::protobuf::GetEnumDescriptor<From>()->FindValueByNumber(static_cast<int>(value));
  if (from == nullptr) return static_cast<To>(0);
  return enumByName<To>(from->name()).value_or(static_cast<To>(0));
}

}  // namespace corvel::schema
