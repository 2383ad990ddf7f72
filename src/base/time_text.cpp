/*
 * Converts between instants and text by way of two middle forms: seconds with nanoseconds since
 * 1970, and broken-down calendar fields. Formatting adds the offset to the instant, splits it into
 * fields and prints them. Parsing scans the fields from left to right, checks their ranges and
 * subtracts the offset to return to UTC. The zero time is exchanged for the first second of year 1
 * on the way out and back again on the way in. The local forms ask the C library, so they follow
 * the time zone of the process.
 */
#include "base/time_text.h"

#include <fmt/format.h>

#include <cstdint>
#include <ctime>
#include <optional>

namespace base {

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86'400;
// 0001-01-01T00:00:00Z, the instant the zero time stands for.
constexpr int64_t kYearOneSeconds = -62'135'596'800;

// An instant as whole seconds since 1970 and the nanoseconds past them.
struct UnixTime {
  int64_t seconds = 0;
  int64_t nanos = 0;  // 0 to 999'999'999
};

// Broken-down wall-clock fields.
struct Civil {
  int year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  int64_t nanos = 0;
};

// Rounds toward minus infinity for a positive divisor, where plain division rounds toward zero.
// One nanosecond before 1970 thus becomes second -1 with 999'999'999 nanoseconds past it, not
// second 0 with a negative rest.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

UnixTime toUnix(TimePoint t) {
  // Without this exchange the zero time would be written as a date in 1677, the instant its stored
  // count amounts to.
  if (isZero(t)) return {kYearOneSeconds, 0};
  int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  int64_t seconds = floorDiv(ns, kNanosPerSecond);
  return {seconds, ns - seconds * kNanosPerSecond};
}

// Nothing when the instant lies outside what a TimePoint holds. The very
// first nanosecond a TimePoint holds is refused too: it is the zero time.
std::optional<TimePoint> fromUnix(int64_t seconds, int64_t nanos) {
  // Year 1 is far outside the range of 64-bit nanoseconds, so it has to be caught before the
  // multiplication below reports an overflow.
  if (seconds == kYearOneSeconds && nanos == 0) return kZeroTime;
  int64_t ns = 0;
  // Both steps are checked: second 9'223'372'036 still fits once multiplied, but adding
  // 900'000'000 nanoseconds to it does not.
  if (__builtin_mul_overflow(seconds, kNanosPerSecond, &ns) || __builtin_add_overflow(ns, nanos, &ns)) {
    return std::nullopt;
  }
  TimePoint t{std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(ns))};
  if (isZero(t)) return std::nullopt;
  return t;
}

Civil toCivil(UnixTime u) {
  // Floor division keeps the second of the day between 0 and 86'399 before 1970 too: second -1
  // gives day -1 and second 86'399, which is 23:59:59.
  int64_t dayNumber = floorDiv(u.seconds, kSecondsPerDay);
  int64_t secondOfDay = u.seconds - dayNumber * kSecondsPerDay;
  year_month_day ymd{sys_days{days{dayNumber}}};
  Civil c;
  c.year = static_cast<int>(ymd.year());
  c.month = static_cast<unsigned>(ymd.month());
  c.day = static_cast<unsigned>(ymd.day());
  c.hour = static_cast<unsigned>(secondOfDay / 3600);
  c.minute = static_cast<unsigned>(secondOfDay / 60 % 60);
  c.second = static_cast<unsigned>(secondOfDay % 60);
  c.nanos = u.nanos;
  return c;
}

Civil civilAt(TimePoint t, ZoneOffset offset) {
  UnixTime u = toUnix(t);
  // Adding the offset and then reading the sum as if it were UTC gives the wall clock at that
  // offset. The nanoseconds stay as they are because offsets are whole seconds.
  u.seconds += offset.count();
  return toCivil(u);
}

std::string formatFraction(int64_t nanos, TimeFraction fraction) {
  switch (fraction) {
    case TimeFraction::kNone:
      return {};
    case TimeFraction::kMillis:
      // Cuts instead of rounding: 999'999'999 gives ".999", so no carry into the seconds is ever
      // needed.
      return fmt::format(".{:03d}", nanos / 1'000'000);
    case TimeFraction::kNanos: {
      if (nanos == 0) return {};
      std::string digits = fmt::format("{:09d}", nanos);
      // 500'000'000 is first "500000000", then "5". Zero has already returned, so there is a
      // non-zero digit to find.
      digits.erase(digits.find_last_not_of('0') + 1);
      return "." + digits;
    }
  }
  return {};
}

std::string formatDateOf(const Civil& c) {
  return fmt::format("{:04d}-{:02d}-{:02d}", c.year, c.month, c.day);
}

std::string formatClockOf(const Civil& c) {
  return fmt::format("{:02d}:{:02d}:{:02d}", c.hour, c.minute, c.second);
}

// "Z" or "+05:30". Seconds of an offset (old local mean times) are not
// written, as RFC 3339 has no place for them.
std::string formatRfc3339Offset(ZoneOffset offset) {
  if (offset.count() == 0) return "Z";
  // The division drops the seconds before the sign is chosen, so an offset of -30 seconds is
  // written "+00:00" and not "-00:00".
  int64_t minutes = offset.count() / 60;
  char sign = minutes < 0 ? '-' : '+';
  if (minutes < 0) minutes = -minutes;
  return fmt::format("{}{:02d}:{:02d}", sign, minutes / 60, minutes % 60);
}

ZoneOffset localOffsetOfSeconds(int64_t seconds) {
  std::time_t tt = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // Falls back to UTC when the C library cannot convert the value.
  if (localtime_r(&tt, &tm) == nullptr) return ZoneOffset{0};
  return ZoneOffset{tm.tm_gmtoff};
}

// Reads the fixed fields of a time text; every method returns false and
// leaves a reason when the text does not fit.
class Scanner {
 public:
  // Keeps a view only, so the text must outlive the scanner.
  explicit Scanner(std::string_view text) : text_(text) {}

  bool atEnd() const { return pos_ == text_.size(); }
  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  std::string_view rest() const { return text_.substr(pos_); }

  bool literal(char c) {
    if (!peek(c)) return syntax();
    ++pos_;
    return true;
  }
  // Unlike literal, a mismatch here leaves the reason alone, so it suits optional characters and
  // alternatives.
  bool accept(char c) {
    if (!peek(c)) return false;
    ++pos_;
    return true;
  }
  // Takes exactly `count` digits and sets `out` only when all of them are there. On failure pos_
  // stays on the byte that did not fit, which is the one the reason names. Callers ask for at most
  // four digits, so the value cannot overflow.
  template <typename Int>
  bool digits(size_t count, Int& out) {
    int64_t value = 0;
    for (size_t i = 0; i < count; ++i) {
      if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') return syntax();
      value = value * 10 + (text_[pos_++] - '0');
    }
    out = static_cast<Int>(value);
    return true;
  }
  // "." and one or more digits, the nanoseconds of the first nine.
  bool fraction(int64_t& nanos) {
    nanos = 0;
    if (!accept('.')) return true;
    size_t count = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      // Later digits are consumed but not added, which also keeps the value below one second.
      if (count < 9) nanos = nanos * 10 + (text_[pos_] - '0');
      ++count;
      ++pos_;
    }
    if (count == 0) return syntax();
    // Scales a short fraction up to nanoseconds: ".5" has one digit, so 5 is multiplied by ten
    // eight times and becomes 500'000'000.
    for (size_t i = count; i < 9; ++i) nanos *= 10;
    return true;
  }
  // Returns false so that a check can record its reason and fail in a single expression.
  bool fail(std::string reason) {
    reason_ = std::move(reason);
    return false;
  }
  const std::string& reason() const { return reason_; }

 private:
  bool syntax() { return fail(fmt::format("bad syntax at byte {}", pos_)); }

  std::string_view text_;
  size_t pos_ = 0;
  std::string reason_;
};

bool scanDate(Scanner& s, Civil& c) {
  if (!s.digits(4, c.year) || !s.literal('-') || !s.digits(2, c.month) || !s.literal('-') ||
      !s.digits(2, c.day)) {
    return false;
  }
  if (c.month < 1 || c.month > 12) return s.fail("month out of range");
  // The calendar type knows month lengths and leap years, so 2023-02-29 is refused while
  // 2024-02-29 passes.
  year_month_day ymd{std::chrono::year{c.year}, std::chrono::month{c.month}, std::chrono::day{c.day}};
  if (c.day < 1 || !ymd.ok()) return s.fail("day out of range");
  return true;
}

// Separate from scanClock because parseLooseDbTime reads the fields itself and may stop after the
// minutes.
bool checkClock(Scanner& s, const Civil& c) {
  if (c.hour > 23) return s.fail("hour out of range");
  if (c.minute > 59) return s.fail("minute out of range");
  // A leap second written as 60 is refused too, as a count of seconds since 1970 has no place for
  // it.
  if (c.second > 59) return s.fail("second out of range");
  return true;
}

// "hh:mm:ss" with an optional fraction.
bool scanClock(Scanner& s, Civil& c) {
  if (!s.digits(2, c.hour) || !s.literal(':') || !s.digits(2, c.minute) || !s.literal(':') ||
      !s.digits(2, c.second) || !s.fraction(c.nanos)) {
    return false;
  }
  return checkClock(s, c);
}

// "+hh:mm" or "-hh:mm"; with `colon` false "+hhmm".
bool scanNumericOffset(Scanner& s, bool colon, ZoneOffset& offset) {
  // accept goes first because it leaves no reason; when neither sign is there, literal records the
  // syntax error.
  int sign = s.accept('+') ? 1 : (s.literal('-') ? -1 : 0);
  if (sign == 0) return false;
  int hours = 0;
  int minutes = 0;
  if (!s.digits(2, hours) || (colon && !s.literal(':')) || !s.digits(2, minutes)) return false;
  if (hours > 23 || minutes > 59) return s.fail("time zone offset out of range");
  // The sign applies to the minutes as well: "-05:30" is -(5 * 3600 + 30 * 60), or -19'800
  // seconds.
  offset = ZoneOffset{sign * (hours * 3600 + minutes * 60)};
  return true;
}

Error parseError(std::string_view text, std::string_view form, std::string_view reason) {
  return Error(fmt::format("parsing time \"{}\" as {}: {}", text, form, reason));
}

// The instant of wall-clock fields written with `offset`.
Result<ZonedTime> instantOf(const Civil& c, ZoneOffset offset, std::string_view text, std::string_view form) {
  // The fields must have passed scanDate, because a day the month does not have would silently run
  // into the next month.
  year_month_day ymd{std::chrono::year{c.year}, std::chrono::month{c.month}, std::chrono::day{c.day}};
  int64_t dayNumber = sys_days{ymd}.time_since_epoch().count();
  // The fields are wall-clock time, so the offset is taken away: 14:05:09 at +05:30 is 08:35:09
  // UTC.
  int64_t seconds = dayNumber * kSecondsPerDay + c.hour * 3600 + c.minute * 60 + c.second - offset.count();
  std::optional<TimePoint> t = fromUnix(seconds, c.nanos);
  if (!t) return fail(parseError(text, form, "outside the supported range 1677-09-21 to 2262-04-11"));
  return ZonedTime{*t, offset};
}

constexpr std::string_view kRfc3339Form = "RFC 3339";
constexpr std::string_view kDbForm = "database time";
constexpr std::string_view kDateForm = "date YYYY-MM-DD";

// The database layer's own form: "2006-01-02 15:04:05.999999999 -0700 MST".
std::optional<Result<ZonedTime>> parseBoundDbTime(std::string_view original, std::string_view text) {
  // An empty optional means the text does not have this form and another may be tried. A Result
  // holding an error means the form fits but the instant is out of range, and that answer is
  // final.
  Scanner s(text);
  Civil c;
  ZoneOffset offset{0};
  if (!scanDate(s, c) || !s.literal(' ') || !scanClock(s, c) || !s.literal(' ') ||
      !scanNumericOffset(s, false, offset)) {
    return std::nullopt;
  }
  // The zone name says nothing the offset does not.
  if (!s.atEnd() && !s.literal(' ')) return std::nullopt;
  return instantOf(c, offset, original, kDbForm);
}

// A date, optionally " " or "T" and "hh:mm" or "hh:mm:ss[.f][+hh:mm]".
Result<ZonedTime> parseLooseDbTime(std::string_view original, std::string_view text) {
  Scanner s(text);
  Civil c;
  ZoneOffset offset{0};
  // Reads the scanner's reason at the moment of the call, so each return below reports the check
  // that has just failed.
  auto failed = [&] { return fail(parseError(original, kDbForm, s.reason())); };
  if (!scanDate(s, c)) return failed();
  if (!s.atEnd()) {
    if (!s.accept('T') && !s.literal(' ')) return failed();
    if (!s.digits(2, c.hour) || !s.literal(':') || !s.digits(2, c.minute)) return failed();
    if (s.accept(':')) {
      if (!s.digits(2, c.second) || !s.fraction(c.nanos)) return failed();
      // An offset is looked for only after seconds: in "2026-03-01 14:05+05:30" the "+05:30" is
      // left over and reported at the end.
      if (!s.atEnd() && !scanNumericOffset(s, true, offset)) return failed();
    }
    // When the text stops at the minutes, the second still has its default of 0, so one check
    // serves both lengths.
    if (!checkClock(s, c)) return failed();
  }
  if (!s.atEnd()) {
    s.fail(fmt::format("unexpected \"{}\" at the end", s.rest()));
    return failed();
  }
  return instantOf(c, offset, original, kDbForm);
}

std::string_view trimTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

Result<ZonedTime> parseRfc3339(std::string_view text) {
  Scanner s(text);
  Civil c;
  ZoneOffset offset{0};
  // The chain stops at the first part that does not fit, so the reason names that part and not a
  // later one.
  bool ok = scanDate(s, c) && s.literal('T') && scanClock(s, c) &&
            (s.accept('Z') || scanNumericOffset(s, true, offset));
  if (ok && !s.atEnd()) ok = s.fail(fmt::format("unexpected \"{}\" at the end", s.rest()));
  if (!ok) return fail(parseError(text, kRfc3339Form, s.reason()));
  return instantOf(c, offset, text, kRfc3339Form);
}

std::string formatRfc3339(TimePoint t, ZoneOffset offset, TimeFraction fraction) {
  Civil c = civilAt(t, offset);
  return formatDateOf(c) + "T" + formatClockOf(c) + formatFraction(c.nanos, fraction) +
         formatRfc3339Offset(offset);
}

std::string formatRfc3339(const ZonedTime& t, TimeFraction fraction) {
  return formatRfc3339(t.instant, t.offset, fraction);
}

std::string formatRfc3339Local(TimePoint t, TimeFraction fraction) {
  return formatRfc3339(t, localOffset(t), fraction);
}

// Going through toUnix makes the zero time ask for the offset of year 1 instead of 1677.
ZoneOffset localOffset(TimePoint t) { return localOffsetOfSeconds(toUnix(t).seconds); }

std::string formatDbStamp(TimePoint t) {
  Civil c = civilAt(t, ZoneOffset{0});
  return formatDateOf(c) + " " + formatClockOf(c);
}

std::string formatLocalDbStamp(TimePoint t) {
  Civil c = civilAt(t, localOffset(t));
  return formatDateOf(c) + " " + formatClockOf(c);
}

std::string formatDbTime(TimePoint t) {
  Civil c = civilAt(t, ZoneOffset{0});
  return formatDateOf(c) + " " + formatClockOf(c) + formatFraction(c.nanos, TimeFraction::kNanos) +
         " +0000 UTC";
}

Result<ZonedTime> parseDbTime(std::string_view text) {
  std::string_view body = text;
  // Cuts from the mark on, then the blanks before it: "... +0000 UTC m=+0.5" becomes "... +0000
  // UTC". Errors still quote the whole text.
  if (size_t mark = body.find("m="); mark != std::string_view::npos)
    body = trimTrailingBlanks(body.substr(0, mark));
  // The stored form has to be tried first, since the loose one accepts no blank before an offset
  // and would refuse it.
  if (auto bound = parseBoundDbTime(text, body)) return std::move(*bound);
  if (body.ends_with('Z')) body.remove_suffix(1);
  return parseLooseDbTime(text, body);
}

std::string formatDate(TimePoint t, ZoneOffset offset) { return formatDateOf(civilAt(t, offset)); }

std::string formatDate(const ZonedTime& t) { return formatDate(t.instant, t.offset); }

std::string formatLocalDate(TimePoint t) { return formatDate(t, localOffset(t)); }

Result<TimePoint> parseDate(std::string_view text) {
  Scanner s(text);
  Civil c;
  bool ok = scanDate(s, c);
  if (ok && !s.atEnd()) ok = s.fail(fmt::format("unexpected \"{}\" at the end", s.rest()));
  if (!ok) return fail(parseError(text, kDateForm, s.reason()));
  // A well-formed date can still be out of range, which shows only here: 2300-01-01 fails, while
  // 0001-01-01 gives the zero time.
  Result<ZonedTime> t = instantOf(c, ZoneOffset{0}, text, kDateForm);
  if (!t) return fail(t.error());
  return t->instant;
}

Result<TimePoint> parseLocalDate(std::string_view text) {
  // Used to check the text and its range; the UTC midnight is then split into fields again for
  // mktime.
  Result<TimePoint> utcMidnight = parseDate(text);
  if (!utcMidnight) return utcMidnight;
  // mktime finds the first local instant of that date, daylight-saving
  // changes included.
  Civil c = civilAt(*utcMidnight, ZoneOffset{0});
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so 2026-03-01 is stored as 126, 2 and 1.
  tm.tm_year = c.year - 1900;
  tm.tm_mon = static_cast<int>(c.month) - 1;
  tm.tm_mday = static_cast<int>(c.day);
  tm.tm_isdst = -1;
  std::time_t start = std::mktime(&tm);
  std::optional<TimePoint> t = fromUnix(start, 0);
  if (!t) return fail(parseError(text, kDateForm, "outside the supported range 1677-09-21 to 2262-04-11"));
  return *t;
}

TimePoint startOfLocalDay(TimePoint t, int addDays) {
  // With a positive `addDays` the zero time counts as a day in year 1. A result still before 1677
  // comes back as the zero time at the end of the function.
  if (isZero(t) && addDays <= 0) return kZeroTime;
  std::time_t tt = static_cast<std::time_t>(toUnix(t).seconds);
  std::tm tm{};
  localtime_r(&tt, &tm);
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  // The day may leave its month, as mktime normalizes it: March 31 plus one is day 32, which
  // becomes April 1. Adding 86'400 seconds per day instead would miss midnight across a 23-hour or
  // 25-hour day.
  tm.tm_mday += addDays;
  // Let mktime decide whether daylight-saving time is in effect at that
  // midnight; a midnight skipped by a change becomes the first hour after.
  tm.tm_isdst = -1;
  std::time_t start = std::mktime(&tm);
  if (std::optional<TimePoint> r = fromUnix(start, 0)) return *r;
  // The start did not fit, and its sign tells at which end, because 1970 lies inside the range.
  return start < 0 ? kZeroTime : TimePoint::max();
}

}  // namespace base
