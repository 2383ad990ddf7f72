/*
 * Checks that numbers pass from text or double into the decimal type and back to plain text
 * without losing digits. Parsing takes signs, exponents and a bare leading point, while String()
 * gives one normalised form, so -0.000 becomes 0 and 1.50 becomes 1.5. Text that can't be read
 * comes back as an error quoting the input.
 */
#include "corvel/jsonrpc/decimal.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

namespace corvel::jsonrpc {
namespace {

TEST(DecimalTest, textKeepsEveryDigit) {
  struct Case {
    std::string text, plain;
  };
  std::vector<Case> cases = {
      {"0", "0"},
      {"-0.000", "0"},
      {"1.50", "1.5"},
      {"+7", "7"},
      {"123456789012345678901234567890.000000001", "123456789012345678901234567890.000000001"},
      {"1.25e3", "1250"},
      {"-12.5E-3", "-0.0125"},
      {"0.00100", "0.001"},
      {".5", "0.5"},
      {"100", "100"},
  };
  for (const Case& c : cases) {
    auto d = Decimal::parse(c.text);
    ASSERT_TRUE(d.has_value()) << c.text;
    EXPECT_EQ(d->String(), c.plain) << c.text;
  }
  EXPECT_EQ(Decimal::parse("1.500").value(), Decimal::parse("1.5").value());
}

TEST(DecimalTest, malformedTextFails) {
  // The last entry is well formed, yet its exponent is refused with the same message as bad
  // syntax.
  for (std::string_view text : {"", "-", ".", "1.2.3", "1e", "abc", "1 ", "0x10", "1e999999"}) {
    auto d = Decimal::parse(text);
    ASSERT_FALSE(d.has_value()) << text;
    EXPECT_EQ(d.error().text(), fmt::format("can't convert {} to decimal", text));
  }
}

TEST(DecimalTest, doublesGoThroughTheirShortestText) {
  // 0.1 has no exact binary form, so expanding the stored bits would print a long tail of digits.
  EXPECT_EQ(Decimal::fromDouble(0.1).value().String(), "0.1");
  EXPECT_EQ(Decimal::fromDouble(-2.5e-7).value().String(), "-0.00000025");
  EXPECT_EQ(Decimal::fromDouble(1e21).value().String(), "1000000000000000000000");
  EXPECT_FALSE(Decimal::fromDouble(std::numeric_limits<double>::infinity()).has_value());
  EXPECT_FALSE(Decimal::fromDouble(std::numeric_limits<double>::quiet_NaN()).has_value());
}

}  // namespace
}  // namespace corvel::jsonrpc
