/*
 * Checks the text forms of durations and local times against tables of inputs and expected
 * strings. Durations go through durationText(), which returns its text, and times through
 * appendLocalTime(), which adds to a string under a zone set for that one case.
 */
#include "base/log/time_text.h"

#include <gtest/gtest.h>

#include <limits>

#include "log_test_support.h"

namespace base::log {
namespace {

using namespace std::chrono_literals;
using testing::fixedTime;
using testing::ScopedTimeZone;

struct DurationCase {
  Duration duration;
  const char* text;
};

TEST(DurationTextTest, writesTheShortUnitForm) {
  // Below one second a single unit is used, so 1500ns is 1.5µs. From a minute up, the smaller
  // units are written even when zero: 1h gives 1h0m0s. The lowest int64 count has no positive
  // counterpart in that type, so its sign cannot simply be flipped before formatting.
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

struct TimeCase {
  const char* zone;
  TimePoint time;
  SecondFraction fraction;
  const char* text;
};

TEST(LocalTimeTextTest, writesRfc3339InTheLocalZone) {
  // POSIX zone texts count west as positive, so TST+5:30 gives -05:30 and 10:12 becomes 04:42.
  // Adding 249999999ns to 38.750 gives 38.999999999, which is cut to 38.999.
  const TimeCase cases[] = {
      {"TST-1", fixedTime(), SecondFraction::millis, "2026-03-23T11:12:38.750+01:00"},
      {"TST-1", fixedTime(), SecondFraction::none, "2026-03-23T11:12:38+01:00"},
      {"TST-1", fixedTime(), SecondFraction::trimmed, "2026-03-23T11:12:38.75+01:00"},
      {"UTC0", fixedTime(), SecondFraction::millis, "2026-03-23T10:12:38.750Z"},
      {"UTC0", fixedTime(), SecondFraction::none, "2026-03-23T10:12:38Z"},
      {"TST+5:30", fixedTime(), SecondFraction::millis, "2026-03-23T04:42:38.750-05:30"},
      // Fractions are cut: the time never moves into the next second.
      {"UTC0", fixedTime() + 249999999ns, SecondFraction::millis, "2026-03-23T10:12:38.999Z"},
      {"UTC0", fixedTime() + 249999999ns, SecondFraction::none, "2026-03-23T10:12:38Z"},
      {"UTC0", fixedTime() + 250000001ns, SecondFraction::trimmed, "2026-03-23T10:12:39.000000001Z"},
      {"UTC0", fixedTime() - 750ms, SecondFraction::trimmed, "2026-03-23T10:12:38Z"},
      // Before 1970 the fraction still counts forward from the second.
      {"UTC0", TimePoint{} - 500ms, SecondFraction::millis, "1969-12-31T23:59:59.500Z"},
  };
  for (const TimeCase& c : cases) {
    // Declared inside the loop so that the previous zone is restored before the next case sets its
    // own.
    ScopedTimeZone zone(c.zone);
    std::string out;
    appendLocalTime(out, c.time, c.fraction);
    EXPECT_EQ(out, c.text) << c.zone;
  }
}

}  // namespace
}  // namespace base::log
