/*
 * Parses, normalises and prints exact decimals held as a sign, a digit string and a power of ten.
 * Text goes through parse, which collects digits and exponent and hands them to the private
 * constructor; doubles are first printed in their shortest form and then take the same path. The
 * constructor alone normalises, and both the memberwise equality and String() rely on that.
 */
#include "corvel/jsonrpc/decimal.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace corvel::jsonrpc {

namespace {

// Far beyond any amount, and small enough that String() stays small.
constexpr std::int64_t kMaxExponent = 4096;

// Unlike std::isdigit, this ignores the locale and is defined for negative char values.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

base::Error invalid(std::string_view text) {
  return base::Error(fmt::format("can't convert {} to decimal", text));
}

}  // namespace

// Strips zeros at both ends and moves the trailing ones into the exponent: "00125000" with
// exponent -3 becomes "125" with exponent 0.
Decimal::Decimal(bool negative, std::string digits, std::int32_t exponent) {
  size_t firstNonZero = digits.find_first_not_of('0');
  // Returning early keeps the default members, so "-0.00" drops its sign and exponent and compares
  // equal to "0".
  if (firstNonZero == std::string::npos) return;  // zero
  digits.erase(0, firstNonZero);
  size_t lastNonZero = digits.find_last_not_of('0');
  // Must run before the erase below, while digits.size() still counts the trailing zeros.
  exponent += static_cast<std::int32_t>(digits.size() - 1 - lastNonZero);
  digits.erase(lastNonZero + 1);
  negative_ = negative;
  digits_ = std::move(digits);
  exponent_ = exponent;
}

base::Result<Decimal> Decimal::parse(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';

  std::string digits;
  std::int64_t exponent = 0;
  bool sawDigit = false;
  for (; i < text.size() && isDigit(text[i]); ++i, sawDigit = true) digits.push_back(text[i]);
  if (i < text.size() && text[i] == '.') {
    // Each fraction digit joins the same digit string and lowers the exponent by one, so "1.25" is
    // held as "125" with exponent -2.
    for (++i; i < text.size() && isDigit(text[i]); ++i, sawDigit = true) {
      digits.push_back(text[i]);
      --exponent;
    }
  }
  // Rejects "", "-" and "."; a digit on one side of the point is enough, so "5." and ".5" pass.
  if (!sawDigit) return base::fail(invalid(text));
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negativeExponent = text[i++] == '-';
    if (i == text.size()) return base::fail(invalid(text));
    std::int64_t written = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
      written = written * 10 + (text[i] - '0');
      // Checked per digit so that a long exponent cannot overflow the accumulator.
      if (written > kMaxExponent * 2) return base::fail(invalid(text));
    }
    exponent += negativeExponent ? -written : written;
  }
  if (i != text.size()) return base::fail(invalid(text));
  // The lower bound is widened by the digit count because fraction digits have already lowered the
  // exponent.
  if (exponent > kMaxExponent || exponent < -kMaxExponent - static_cast<std::int64_t>(digits.size())) {
    return base::fail(invalid(text));
  }
  return Decimal(negative, std::move(digits), static_cast<std::int32_t>(exponent));
}

base::Result<Decimal> Decimal::fromDouble(double value) {
  if (!std::isfinite(value))
    return base::fail(base::Error(fmt::format("can't convert {} to decimal", value)));
  char buffer[64];
  // Scientific form gives the shortest digits; plain form would spell out
  // every digit of a large whole double.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return base::fail(base::Error("can't convert number to decimal"));
  return parse(std::string_view(buffer, static_cast<size_t>(end - buffer)));
}

std::string Decimal::String() const {
  std::string out = negative_ ? "-" : "";
  if (exponent_ >= 0) {
    out += digits_;
    if (digits_ != "0") out.append(static_cast<size_t>(exponent_), '0');
    return out;
  }
  auto fraction = static_cast<size_t>(-exponent_);
  // With "125", exponent -2 gives "1.25" here, while exponent -5 takes the other branch and gives
  // "0.00125". Equal lengths also go there, so "5" with exponent -1 prints "0.5".
  if (digits_.size() > fraction) {
    out += digits_.substr(0, digits_.size() - fraction);
    out += '.';
    out += digits_.substr(digits_.size() - fraction);
  } else {
    out += "0.";
    out.append(fraction - digits_.size(), '0');
    out += digits_;
  }
  return out;
}

}  // namespace corvel::jsonrpc
