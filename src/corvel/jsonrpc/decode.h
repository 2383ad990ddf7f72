// Decoding of the daemon's generic results into typed records.
//
// Every record has its own decodeValue that names its members; the field
// types decide the conversion of each value (the conversion hook):
//   - unsigned 64-bit integers take numbers that read as a non-negative
//     signed 64-bit integer ("must be unsigned int" for a negative one);
//   - decimals take text exactly and numbers through a double;
//   - fee currencies take a currency's name;
//   - claim values (pb::Claim) take the claim's hex text and decode it.
// Members the record does not name are ignored; missing or null members
// leave their fields as they are. A failure names the member's path
// ("items[2].nout").
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_members.h"
#include "corvel/errors/errors.h"
#include "corvel/jsonrpc/decimal.h"
#include "corvel/schema/pb/claim.pb.h"

namespace corvel::jsonrpc {

inline const base::Error ErrNotUnsigned{"must be unsigned int"};
inline const base::Error ErrInvalidEnumKey{"invalid enum key"};
inline const base::Error ErrExpectedString{"expected a string"};

// The chain claims are decoded for: the environment variable
// "BLOCKCHAIN_NAME", or "corvelcrd_main" when it is unset or empty.
std::string chainName();

[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path, std::string& out);
[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path, bool& out);
[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path, std::int64_t& out);
[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path, std::uint64_t& out);
[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path, double& out);
[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path, Decimal& out);
[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path,
                                       pb::Fee_Currency& out);
[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path, pb::Claim& out);

template <typename T>
[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path,
                                       std::optional<T>& out);
template <typename T>
[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path,
                                       std::shared_ptr<const T>& out);
template <typename T>
[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path, std::vector<T>& out);
template <typename T>
[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path,
                                       std::map<std::string, T>& out);

// The members of one object, read one after another; the first failure
// stops the rest and is kept.
class Members {
 public:
  Members(const base::Json& object, std::string path) : object_(object), path_(std::move(path)) {}

  template <typename T>
  Members& read(std::string_view key, T& out) {
    if (!status_) return *this;
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return *this;
    if (auto decoded = decodeValue(*it, memberPath(key), out); !decoded) status_ = decoded;
    return *this;
  }

  [[nodiscard]] base::Status status() const { return status_; }

 private:
  std::string memberPath(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  }

  const base::Json& object_;
  std::string path_;
  base::Status status_;
};

// Checks that `value` is an object and reads it with `readMembers(Members&)`.
template <typename ReadMembers>
[[nodiscard]] base::Status decodeObject(const base::Json& value, const std::string& path,
                                        ReadMembers readMembers) {
  if (value.is_null()) return base::ok();
  if (!value.is_object()) {
    return base::fail(base::Error(fmt::format("cannot decode {}: expected an object, got {}",
                                              path.empty() ? "value" : path, value.type_name())));
  }
  Members members(value, path);
  readMembers(members);
  return members.status();
}

template <typename T>
[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path,
                                       std::optional<T>& out) {
  T item = out.value_or(T{});
  if (auto decoded = decodeValue(value, path, item); !decoded) return decoded;
  out = std::move(item);
  return base::ok();
}

template <typename T>
[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path,
                                       std::shared_ptr<const T>& out) {
  T item = out ? *out : T{};
  if (auto decoded = decodeValue(value, path, item); !decoded) return decoded;
  out = std::make_shared<const T>(std::move(item));
  return base::ok();
}

template <typename T>
[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path,
                                       std::vector<T>& out) {
  if (!value.is_array()) {
    return base::fail(
        base::Error(fmt::format("cannot decode {}: expected a list, got {}", path, value.type_name())));
  }
  std::vector<T> items(value.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (value[i].is_null()) continue;
    if (auto decoded = decodeValue(value[i], fmt::format("{}[{}]", path, i), items[i]); !decoded)
      return decoded;
  }
  out = std::move(items);
  return base::ok();
}

template <typename T>
[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path,
                                       std::map<std::string, T>& out) {
  return decodeObject(value, path, [&](Members& members) {
    for (const auto& [key, member] : value.items()) {
      T item = out.contains(key) ? out[key] : T{};
      members.read(key, item);
      if (members.status()) out[key] = std::move(item);
    }
  });
}

// The generic-to-typed decoding of a whole result; failures come back in
// the ledger library's error form.
template <typename T>
[[nodiscard]] base::Status Decode(const base::Json& value, T& target) {
  return errors::Wrap(decodeValue(value, "", target));
}

}  // namespace corvel::jsonrpc
