/*
 * Compares durationText with a table of durations and their exact texts.
 */
#include "base/log/duration_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace base::log {
namespace {

using namespace std::chrono_literals;

struct DurationCase {
  Duration duration;
  const char* text;
};

TEST(DurationTextTest, writesTheShortUnitForm) {
  // Below a second one unit carries the fraction, as in 1.001ms. From a second up, hours bring
  // minutes and seconds with them even at zero: 1h0m0s. The smallest int64_t is included because
  // its positive counterpart does not fit the type.
  const DurationCase cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1us, "1\u00b5s"},
      {1500ns, "1.5\u00b5s"},
      {750ms, "750ms"},
      {1001us, "1.001ms"},
      {1s, "1s"},
      {1500ms, "1.5s"},
      {90s, "1m30s"},
      {1h, "1h0m0s"},
      {2h + 5s + 250ms, "2h0m5.25s"},
      {61min + 1ns, "1h1m0.000000001s"},
      {-3s, "-3s"},
      {-200ms, "-200ms"},
      {Duration(std::numeric_limits<std::int64_t>::min()), "-2562047h47m16.854775808s"},
  };
  for (const DurationCase& c : cases) {
    EXPECT_EQ(durationText(c.duration), c.text) << c.duration.count() << "ns";
  }
}

}  // namespace
}  // namespace base::log
