/*
 * Converts single JSON values into the scalar, decimal, currency and claim types that records are
 * built from. Records and containers reach these overloads through the templates in decode.h,
 * which pass along the member path used in failure messages. Each overload checks the JSON type
 * first and assigns its output only after the conversion succeeds, so a failure leaves the old
 * value in place. Claim values also depend on the process environment, which selects the chain.
 */
#include "corvel/jsonrpc/decode.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "corvel/schema/enum_text.h"
#include "corvel/schema/stake/stake_helper.h"

namespace corvel::jsonrpc {

namespace {

constexpr std::string_view kDefaultChain = "corvelcrd_main";

// Decode starts with an empty path, so a failure at the top level is reported against "value".
std::string where(const std::string& path) { return path.empty() ? "value" : path; }

base::Error mismatch(const std::string& path, std::string_view expected, const base::Json& value) {
  return base::Error(
      fmt::format("cannot decode {}: expected {}, got {}", where(path), expected, value.type_name()));
}

// The hook's own failures keep their text behind the member's path.
base::Error atPath(const std::string& path, const base::Error& err) {
  return errors::Prefix(fmt::format("cannot decode {}", where(path)), err);
}

// The number as the daemon wrote it, for integer parsing: integers exactly,
// other numbers in their JSON form (which no integer parser accepts).
std::string numberText(const base::Json& value) {
  // Tested first because is_number_integer also holds for unsigned values, and reading a large one
  // as signed would turn it negative.
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  return value.dump();
}

}  // namespace

std::string chainName() {
  const char* name = std::getenv("BLOCKCHAIN_NAME");
  if (name == nullptr || *name == '\0') return std::string(kDefaultChain);
  // The environment is read on every call, so each claim decoded uses the setting current at that
  // time.
  return name;
}

base::Status decodeValue(const base::Json& value, const std::string& path, std::string& out) {
  if (!value.is_string()) return base::fail(mismatch(path, "text", value));
  out = value.get<std::string>();
  return base::ok();
}

base::Status decodeValue(const base::Json& value, const std::string& path, bool& out) {
  if (!value.is_boolean()) return base::fail(mismatch(path, "a boolean", value));
  out = value.get<bool>();
  return base::ok();
}

base::Status decodeValue(const base::Json& value, const std::string& path, std::int64_t& out) {
  if (value.is_number_unsigned()) {
    // Compared as unsigned, before the cast: 9223372036854775808 would otherwise wrap to a
    // negative number.
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return base::fail(mismatch(path, "a 64-bit integer", value));
    }
    out = static_cast<std::int64_t>(value.get<std::uint64_t>());
    return base::ok();
  }
  if (value.is_number_integer()) {
    out = value.get<std::int64_t>();
    return base::ok();
  }
  if (value.is_number_float()) {
    // A whole number in range, written with a fraction or an exponent.
    double d = value.get<double>();
    // The upper bound is exclusive because the largest signed 64-bit integer has no exact double;
    // 2^63 itself would make the cast undefined. So 1e3 gives 1000, while 12.5 falls through to
    // the mismatch.
    if (d == std::trunc(d) && d >= -0x1p63 && d < 0x1p63) {
      out = static_cast<std::int64_t>(d);
      return base::ok();
    }
  }
  return base::fail(mismatch(path, "a 64-bit integer", value));
}

base::Status decodeValue(const base::Json& value, const std::string& path, std::uint64_t& out) {
  if (!value.is_number()) return base::fail(mismatch(path, "an unsigned integer", value));
  std::string text = numberText(value);
  std::int64_t parsed = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The whole text must be consumed: "7.0" stops at the point and fails, and 18446744073709551615
  // fails as out of range.
  if (ec != std::errc() || end != text.data() + text.size()) {
    return base::fail(atPath(path, errors::Err("cannot parse \"{}\" as a signed 64-bit integer", text)));
  }
  // A negative number parses first and is refused here, so it gets its own message instead of the
  // parse failure.
  if (parsed < 0) return base::fail(atPath(path, errors::Wrap(ErrNotUnsigned)));
  out = static_cast<std::uint64_t>(parsed);
  return base::ok();
}

base::Status decodeValue(const base::Json& value, const std::string& path, double& out) {
  if (!value.is_number()) return base::fail(mismatch(path, "a number", value));
  out = value.get<double>();
  return base::ok();
}

base::Status decodeValue(const base::Json& value, const std::string& path, Decimal& out) {
  // Only a placeholder to give the variable a state; both branches that continue overwrite it.
  base::Result<Decimal> decimal = base::fail("");
  if (value.is_number()) {
    // The shortest digits keep 0.1 as "0.1", but integers above 2^53 may round: 9007199254740993
    // becomes 9007199254740992.
    decimal = Decimal::fromDouble(value.get<double>());
  } else if (value.is_string()) {
    decimal = Decimal::parse(value.get_ref<const std::string&>());
  } else {
    return base::fail(mismatch(path, "a decimal", value));
  }
  if (!decimal) return base::fail(atPath(path, errors::Wrap(decimal.error())));
  out = std::move(*decimal);
  return base::ok();
}

base::Status decodeValue(const base::Json& value, const std::string& path, pb::Fee_Currency& out) {
  // This overload reports a wrong type with the shared ErrExpectedString, not with the mismatch
  // text the other overloads use.
  if (!value.is_string()) return base::fail(atPath(path, errors::Wrap(ErrExpectedString)));
  auto currency = schema::enumByName<pb::Fee_Currency>(value.get_ref<const std::string&>());
  if (!currency) return base::fail(atPath(path, errors::Wrap(ErrInvalidEnumKey)));
  out = *currency;
  return base::ok();
}

base::Status decodeValue(const base::Json& value, const std::string& path, pb::Claim& out) {
  if (!value.is_string()) return base::fail(mismatch(path, "the claim value's hex text", value));
  auto decoded = stake::DecodeClaimHex(value.get_ref<const std::string&>(), chainName());
  if (!decoded) return base::fail(atPath(path, decoded.error()));
  // Only the claim message is kept; the rest of the decoded helper is dropped.
  out = std::move(decoded->Claim);
  return base::ok();
}

}  // namespace corvel::jsonrpc
