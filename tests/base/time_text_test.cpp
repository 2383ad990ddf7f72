/*
 * Checks the conversions between instants and text: RFC 3339, the database forms, plain dates, and
 * the same forms in the machine's local zone. Parsers return an instant with the offset that was
 * written, so most cases compare both and some format the result back. A special zero time in year
 * one runs through the tests and has to survive parsing, formatting and day arithmetic. The local
 * tests share a fixture that changes the process-wide TZ variable and puts it back after each
 * test.
 */
#include "base/time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace base {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Builds the expected instants from UTC calendar fields, independently of the parsers under test.
// The fields are not range-checked, so callers pass real dates.
TimePoint utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, nanoseconds ns = 0ns) {
  return TimePoint(sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + ns);
}

TimePoint mustParse(std::string_view text) {
  Result<ZonedTime> t = parseRfc3339(text);
  // A failed parse is recorded here and does not stop the test. The zero time returned below is
  // only a stand-by value, so this expectation is what reveals the failure even where the caller
  // expects kZeroTime.
  EXPECT_TRUE(t.has_value()) << text << ": " << (t ? "" : t.error().text());
  return t ? t->instant : kZeroTime;
}

struct Rfc3339Case {
  std::string text;
  TimePoint instant;
  // Seconds east of UTC, so +05:30 is 19800 and -07:00 is -25200.
  seconds offset;
  std::string formatted;  // with TimeFraction::kNanos in the parsed offset
};

TEST(TimeTextTest, rfc3339ParsesInstantAndOffsetAndFormatsBack) {
  // The instant is the written time minus the offset: 14:05:09 at +05:30 is 08:35:09 UTC, and
  // 01:05:09 at -07:00 is 08:05:09 UTC. The last row is the largest instant a TimePoint can hold,
  // down to its final nanosecond.
  const Rfc3339Case cases[] = {
      {"2026-03-01T14:05:09Z", utc(2026, 3, 1, 14, 5, 9), 0s, "2026-03-01T14:05:09Z"},
      {"2026-03-01T14:05:09+05:30", utc(2026, 3, 1, 8, 35, 9), 19800s, "2026-03-01T14:05:09+05:30"},
      {"2026-03-01T01:05:09-07:00", utc(2026, 3, 1, 8, 5, 9), -25200s, "2026-03-01T01:05:09-07:00"},
      {"2026-03-01T14:05:09+00:00", utc(2026, 3, 1, 14, 5, 9), 0s, "2026-03-01T14:05:09Z"},
      // "-00:00" (offset unknown) reads as offset 0.
      {"2026-03-01T14:05:09-00:00", utc(2026, 3, 1, 14, 5, 9), 0s, "2026-03-01T14:05:09Z"},
      {"2026-03-01T14:05:09.5Z", utc(2026, 3, 1, 14, 5, 9, 500ms), 0s, "2026-03-01T14:05:09.5Z"},
      {"2026-03-01T14:05:09.123456789-03:00", utc(2026, 3, 1, 17, 5, 9, 123456789ns), -10800s,
       "2026-03-01T14:05:09.123456789-03:00"},
      // Digits past the ninth are dropped, not rounded.
      {"2026-03-01T14:05:09.999999999999Z", utc(2026, 3, 1, 14, 5, 9, 999999999ns), 0s,
       "2026-03-01T14:05:09.999999999Z"},
      {"2026-03-01T14:05:09.000Z", utc(2026, 3, 1, 14, 5, 9), 0s, "2026-03-01T14:05:09Z"},
      {"2024-02-29T23:59:59Z", utc(2024, 2, 29, 23, 59, 59), 0s, "2024-02-29T23:59:59Z"},
      {"1969-12-31T23:59:59.75Z", utc(1969, 12, 31, 23, 59, 59, 750ms), 0s, "1969-12-31T23:59:59.75Z"},
      {"2262-04-11T23:47:16.854775807Z", TimePoint::max(), 0s, "2262-04-11T23:47:16.854775807Z"},
  };
  for (const auto& c : cases) {
    Result<ZonedTime> parsed = parseRfc3339(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().text();
    EXPECT_EQ(parsed->instant, c.instant) << c.text;
    EXPECT_EQ(parsed->offset, c.offset) << c.text;
    // The text need not come back as it was given: kNanos drops trailing zeros, so ".000Z" returns
    // without a fraction, and an offset of 0 is written as "Z".
    EXPECT_EQ(formatRfc3339(*parsed, TimeFraction::kNanos), c.formatted) << c.text;
  }
}

TEST(TimeTextTest, fractionIsWrittenAsAskedAndTruncated) {
  // The digits after .123 would round up to .124, so the kMillis result shows that the rest is cut
  // off.
  TimePoint t = utc(2026, 3, 1, 14, 5, 9, 123987654ns);
  EXPECT_EQ(formatRfc3339(t), "2026-03-01T14:05:09Z");
  EXPECT_EQ(formatRfc3339(t, 0s, TimeFraction::kMillis), "2026-03-01T14:05:09.123Z");
  EXPECT_EQ(formatRfc3339(t, 0s, TimeFraction::kNanos), "2026-03-01T14:05:09.123987654Z");
  // On a whole second the two styles differ: kMillis keeps its three digits as ".000", while
  // kNanos writes no fraction.
  TimePoint whole = utc(2026, 3, 1, 14, 5, 9);
  EXPECT_EQ(formatRfc3339(whole, 0s, TimeFraction::kMillis), "2026-03-01T14:05:09.000Z");
  EXPECT_EQ(formatRfc3339(whole, 0s, TimeFraction::kNanos), "2026-03-01T14:05:09Z");
  // -9000 seconds is two and a half hours west, which takes 14:05:09 back to 11:35:09.
  EXPECT_EQ(formatRfc3339(whole, -9000s), "2026-03-01T11:35:09-02:30");
}

TEST(TimeTextTest, zeroTimeIsYearOneAndRoundTrips) {
  // Year one lies far below 1677, where the supported range starts, so the zero time is a special
  // value that parsers and formatters have to recognise. The 1970 epoch is an ordinary instant and
  // must not be taken for it.
  EXPECT_TRUE(isZero(kZeroTime));
  EXPECT_FALSE(isZero(utc(1970, 1, 1)));
  EXPECT_EQ(formatRfc3339(kZeroTime), "0001-01-01T00:00:00Z");
  EXPECT_EQ(formatRfc3339(kZeroTime, 0s, TimeFraction::kNanos), "0001-01-01T00:00:00Z");
  EXPECT_EQ(formatDbStamp(kZeroTime), "0001-01-01 00:00:00");
  EXPECT_EQ(formatDate(kZeroTime), "0001-01-01");
  EXPECT_EQ(mustParse("0001-01-01T00:00:00Z"), kZeroTime);
  // The same instant written with an offset is the zero time too.
  Result<ZonedTime> shifted = parseRfc3339("0001-01-01T05:30:00+05:30");
  // 05:30 at +05:30 is midnight UTC, so the zero time has to be recognised after the offset is
  // applied. The offset is still kept, and formatting gives the original text back.
  ASSERT_TRUE(shifted);
  EXPECT_EQ(shifted->instant, kZeroTime);
  EXPECT_EQ(formatRfc3339(*shifted), "0001-01-01T05:30:00+05:30");
  Result<ZonedTime> db = parseDbTime("0001-01-01 00:00:00");
  ASSERT_TRUE(db);
  EXPECT_TRUE(isZero(db->instant));
}

TEST(TimeTextTest, rfc3339RefusesMalformedAndUnrepresentableTexts) {
  // Each row pairs a text with a part of the expected reason. A wrong shape gives "bad syntax",
  // while a well-formed text with an impossible field names that field. Hour 24 and second 60 are
  // refused too, and the row ending in 808Z lies one nanosecond past the largest instant.
  const std::pair<std::string, std::string> cases[] = {
      {"", "bad syntax"},
      {"2026-03-01", "bad syntax"},
      {"2026-03-01 14:05:09Z", "bad syntax"},
      {"2026-03-01t14:05:09Z", "bad syntax"},
      {"2026-03-01T14:05:09", "bad syntax"},
      {"2026-03-01T14:05:09z", "bad syntax"},
      {"2026-3-01T14:05:09Z", "bad syntax"},
      {"2026-03-01T14:05:09.Z", "bad syntax"},
      {"2026-03-01T14:05:09+0530", "bad syntax"},
      {"2026-03-01T14:05:09Z ", "unexpected \" \" at the end"},
      {"2026-13-01T14:05:09Z", "month out of range"},
      {"2026-00-01T14:05:09Z", "month out of range"},
      {"2026-02-29T14:05:09Z", "day out of range"},
      {"2026-04-31T14:05:09Z", "day out of range"},
      {"2026-03-00T14:05:09Z", "day out of range"},
      {"2026-03-01T24:00:00Z", "hour out of range"},
      {"2026-03-01T14:60:09Z", "minute out of range"},
      {"2026-03-01T14:05:60Z", "second out of range"},
      {"2026-03-01T14:05:09+24:00", "time zone offset out of range"},
      {"2026-03-01T14:05:09+05:60", "time zone offset out of range"},
      {"2262-04-11T23:47:16.854775808Z", "outside the supported range 1677-09-21 to 2262-04-11"},
      {"3000-01-01T00:00:00Z", "outside the supported range"},
      {"1600-01-01T00:00:00Z", "outside the supported range"},
  };
  for (const auto& [text, reason] : cases) {
    Result<ZonedTime> r = parseRfc3339(text);
    ASSERT_FALSE(r.has_value()) << text;
    // The message quotes the input and names the expected format before it gives the reason.
    EXPECT_TRUE(r.error().text().starts_with("parsing time \"" + text + "\" as RFC 3339: "))
        << r.error().text();
    // A substring search lets some rows give just the start of the range message.
    EXPECT_NE(r.error().text().find(reason), std::string::npos) << r.error().text();
  }
}

TEST(TimeTextTest, databaseFormsAreUtc) {
  TimePoint t = utc(2026, 3, 1, 14, 5, 9, 500ms);
  // The stamp form drops the fraction, while formatDbTime writes as many digits as the value
  // needs: none for a whole second, nine for a single nanosecond.
  EXPECT_EQ(formatDbStamp(t), "2026-03-01 14:05:09");
  EXPECT_EQ(formatDbTime(t), "2026-03-01 14:05:09.5 +0000 UTC");
  EXPECT_EQ(formatDbTime(utc(2026, 3, 1, 14, 5, 9)), "2026-03-01 14:05:09 +0000 UTC");
  EXPECT_EQ(formatDbTime(utc(2026, 3, 1, 14, 5, 9, 1ns)), "2026-03-01 14:05:09.000000001 +0000 UTC");
}

TEST(TimeTextTest, databaseTimeReadsEveryStoredForm) {
  // A text without an offset is read as UTC. Where a numeric offset and a zone name both appear,
  // the number decides: 19:35:09.25 +0530 is 14:05:09.25 UTC. The trailing "m=+..." part has no
  // effect on the instant.
  const std::tuple<std::string, TimePoint, seconds> cases[] = {
      {"2026-03-01 14:05:09", utc(2026, 3, 1, 14, 5, 9), 0s},
      {"2026-03-01 14:05:09.5 +0000 UTC", utc(2026, 3, 1, 14, 5, 9, 500ms), 0s},
      {"2026-03-01 19:35:09.25 +0530 IST", utc(2026, 3, 1, 14, 5, 9, 250ms), 19800s},
      {"2026-03-01 07:05:09 -0700 MST", utc(2026, 3, 1, 14, 5, 9), -25200s},
      {"2026-03-01 14:05:09.5 +0000 UTC m=+12.345678901", utc(2026, 3, 1, 14, 5, 9, 500ms), 0s},
      {"2026-03-01T14:05:09Z", utc(2026, 3, 1, 14, 5, 9), 0s},
      {"2026-03-01T14:05:09.123Z", utc(2026, 3, 1, 14, 5, 9, 123ms), 0s},
      {"2026-03-01T15:05:09+01:00", utc(2026, 3, 1, 14, 5, 9), 3600s},
      {"2026-03-01 15:05:09.5+01:00", utc(2026, 3, 1, 14, 5, 9, 500ms), 3600s},
      {"2026-03-01 14:05", utc(2026, 3, 1, 14, 5), 0s},
      {"2026-03-01T14:05", utc(2026, 3, 1, 14, 5), 0s},
      {"2026-03-01", utc(2026, 3, 1), 0s},
  };
  for (const auto& [text, instant, offset] : cases) {
    Result<ZonedTime> r = parseDbTime(text);
    ASSERT_TRUE(r.has_value()) << text << ": " << r.error().text();
    EXPECT_EQ(r->instant, instant) << text;
    EXPECT_EQ(r->offset, offset) << text;
  }
  // What formatDbTime writes reads back.
  TimePoint t = utc(2031, 7, 4, 3, 2, 1, 987654321ns);
  Result<ZonedTime> back = parseDbTime(formatDbTime(t));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->instant, t);
}

TEST(TimeTextTest, databaseTimeRefusesOtherTexts) {
  // An hour without minutes is refused, and so is an offset after a time without seconds, although
  // "2026-03-01 14:05" alone is accepted.
  for (std::string text :
       {"", "yesterday", "2026-03-01 14", "2026-03-01 14:05:09 junk", "2026-03-01 25:00:00", "2026-02-30",
        "2026-03-01 14:05+01:00", "3000-01-01 00:00:00"}) {
    Result<ZonedTime> r = parseDbTime(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_TRUE(r.error().text().starts_with("parsing time \"" + text + "\" as database time: "))
        << r.error().text();
  }
}

TEST(TimeTextTest, datesAreMidnightUtc) {
  Result<TimePoint> d = parseDate("2024-05-01");
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, utc(2024, 5, 1));
  EXPECT_EQ(formatDate(utc(2024, 5, 1, 23, 59, 59)), "2024-05-01");
  // One hour east, 23:59:59 has become 00:59:59 of the next day, so the date moves on.
  EXPECT_EQ(formatDate(utc(2024, 5, 1, 23, 59, 59), 3600s), "2024-05-02");
  // In UTC this is already 04:30 on 2 May. A ZonedTime is dated in its own offset, so the day as
  // written is kept.
  Result<ZonedTime> published = parseRfc3339("2024-05-01T23:30:00-05:00");
  ASSERT_TRUE(published);
  EXPECT_EQ(formatDate(*published), "2024-05-01");

  Result<TimePoint> month13 = parseDate("2024-13-01");
  ASSERT_FALSE(month13);
  EXPECT_EQ(month13.error().text(), "parsing time \"2024-13-01\" as date YYYY-MM-DD: month out of range");
  // parseDate takes the whole text as a date: a time after it or missing dashes make it fail.
  EXPECT_FALSE(parseDate("2024-05-01T00:00:00Z"));
  EXPECT_FALSE(parseDate("20240501"));
}

// Runs each test under a time zone of its own, given as a POSIX rule so no
// zone database is needed.
class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because a later setenv may invalidate the pointer from getenv. An empty
    // optional records that TZ was not set at all, which differs from being set to an empty text.
    if (const char* old = std::getenv("TZ")) saved_ = old;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // The C library has to reread TZ here, or the next test could still run under the old rule.
    tzset();
  }
  // Changes the zone for the whole process, so no other thread may be using local time meanwhile.
  // A test may call it several times, since TearDown restores the value from before the test.
  static void useZone(const char* rule) {
    setenv("TZ", rule, 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// POSIX offsets count westwards, so -5:30 means five and a half hours east of UTC. The angle
// brackets allow a sign and digits in the zone name.
constexpr const char* kIndia = "<+0530>-5:30";
// Central Europe: daylight-saving time from the last Sunday of March 02:00
// to the last Sunday of October 03:00.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
// A zone that starts daylight-saving time at midnight (first Sunday of
// October), so that day has no 00:00.
constexpr const char* kMidnightChange = "<-03>3<-02>,M10.1.0/0,M2.3.0/0";

TEST_F(LocalTimeTest, localFormsUseTheOffsetInEffect) {
  useZone(kIndia);
  // 20:00 UTC plus 5:30 is 01:30 on the following day, so the local date and the UTC date differ.
  TimePoint t = utc(2026, 3, 1, 20, 0, 0, 250ms);
  EXPECT_EQ(localOffset(t), 19800s);
  EXPECT_EQ(formatRfc3339Local(t, TimeFraction::kMillis), "2026-03-02T01:30:00.250+05:30");
  EXPECT_EQ(formatLocalDbStamp(t), "2026-03-02 01:30:00");
  EXPECT_EQ(formatLocalDate(t), "2026-03-02");
  EXPECT_EQ(formatDate(t), "2026-03-01");

  useZone(kCentralEurope);
  // The same zone gives +01:00 in January and +02:00 in July: the offset belongs to the instant
  // being formatted, not to the present moment.
  EXPECT_EQ(formatRfc3339Local(utc(2026, 1, 15, 12)), "2026-01-15T13:00:00+01:00");
  EXPECT_EQ(formatRfc3339Local(utc(2026, 7, 15, 12)), "2026-07-15T14:00:00+02:00");
  useZone("UTC0");
  EXPECT_EQ(formatRfc3339Local(utc(2026, 7, 15, 12)), "2026-07-15T12:00:00Z");
}

TEST_F(LocalTimeTest, startOfLocalDayFollowsTheLocalCalendar) {
  useZone(kIndia);
  // 01:30 local on 2 March is still 1 March in UTC.
  EXPECT_EQ(startOfLocalDay(utc(2026, 3, 1, 20)), utc(2026, 3, 1, 18, 30));
  // The second argument moves by calendar days, counted from the local date 2 March. Six days back
  // is 24 February, whose midnight is 18:30 UTC on the 23rd.
  EXPECT_EQ(startOfLocalDay(utc(2026, 3, 1, 20), 1), utc(2026, 3, 2, 18, 30));
  EXPECT_EQ(startOfLocalDay(utc(2026, 3, 1, 20), -6), utc(2026, 2, 23, 18, 30));
  // An instant that is itself local midnight starts its own day and must not slip to the day
  // before.
  EXPECT_EQ(startOfLocalDay(utc(2026, 3, 1, 18, 30)), utc(2026, 3, 1, 18, 30));
}

TEST_F(LocalTimeTest, localDaysAcrossDaylightSavingChangesAre23Or25Hours) {
  useZone(kCentralEurope);
  TimePoint springDay = utc(2026, 3, 29, 12);
  // Midnight on 29 March is still at +01:00, thus 23:00 UTC the day before. The next midnight is
  // at +02:00, thus 22:00 UTC, only 23 hours later. Adding a fixed 24 hours would miss it.
  EXPECT_EQ(startOfLocalDay(springDay), utc(2026, 3, 28, 23));
  EXPECT_EQ(startOfLocalDay(springDay, 1), utc(2026, 3, 29, 22));
  TimePoint autumnDay = utc(2026, 10, 25, 12);
  // This day starts at +02:00 and ends at +01:00, so it lasts an hour longer than usual.
  EXPECT_EQ(startOfLocalDay(autumnDay, 1) - startOfLocalDay(autumnDay), 25h);

  // Parsing a local date has to land on the same midnights as startOfLocalDay.
  Result<TimePoint> spring = parseLocalDate("2026-03-29");
  ASSERT_TRUE(spring);
  EXPECT_EQ(*spring, utc(2026, 3, 28, 23));
  Result<TimePoint> after = parseLocalDate("2026-03-30");
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, utc(2026, 3, 29, 22));
  EXPECT_FALSE(parseLocalDate("2026-02-30"));
}

TEST_F(LocalTimeTest, aDayWithoutMidnightStartsAtItsFirstInstant) {
  useZone(kMidnightChange);
  // 2026-10-04 jumps from 00:00 -03 to 01:00 -02, i.e. at 03:00 UTC.
  Result<TimePoint> start = parseLocalDate("2026-10-04");
  ASSERT_TRUE(start);
  EXPECT_EQ(*start, utc(2026, 10, 4, 3));
  // The missing midnight is reached in three ways: by parsing the date, from an instant later that
  // day, and by stepping one day on from 3 October.
  EXPECT_EQ(startOfLocalDay(utc(2026, 10, 4, 15)), utc(2026, 10, 4, 3));
  EXPECT_EQ(startOfLocalDay(utc(2026, 10, 3, 15), 1), utc(2026, 10, 4, 3));
}

TEST_F(LocalTimeTest, zeroTimeDayStartsAtZeroTime) {
  useZone(kIndia);
  // Local midnight would fall before the zero time, at 18:30 UTC on the previous day. The zero
  // time must come back unchanged instead, so that it is still recognised as zero.
  EXPECT_EQ(startOfLocalDay(kZeroTime), kZeroTime);
  EXPECT_EQ(formatDbStamp(startOfLocalDay(kZeroTime)), "0001-01-01 00:00:00");
}

}  // namespace
}  // namespace base
