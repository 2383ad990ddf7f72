// An exact decimal number, as the daemon writes amounts: parsed from text
// without rounding, written back as plain decimal text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace corvel::jsonrpc {

class Decimal {
 public:
  // Zero.
  Decimal() = default;

  // "12", "-0.5", "1.25e3", "+7": digits with an optional fraction and
  // exponent. Every digit is kept.
  [[nodiscard]] static base::Result<Decimal> parse(std::string_view text);
  // The shortest decimal that reads back as `value`; NaN and infinities fail.
  [[nodiscard]] static base::Result<Decimal> fromDouble(double value);

  // Plain decimal text without exponent or trailing zeros: "1250", "-0.5".
  std::string String() const;

  bool operator==(const Decimal&) const = default;

 private:
  Decimal(bool negative, std::string digits, std::int32_t exponent);

  // The value is (negative ? -1 : 1) * digits * 10^exponent, normalised: no
  // leading or trailing zeros in `digits`, and zero as "0" with exponent 0.
  bool negative_ = false;
  std::string digits_ = "0";
  std::int32_t exponent_ = 0;
};

}  // namespace corvel::jsonrpc
