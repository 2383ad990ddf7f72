/*
 * Converts between time points and RFC 3339 text. Formatting shifts the instant by the zone
 * offset, splits it as if it were UTC and appends the offset; the local variant first looks up the
 * offset in force at that instant. Parsing checks fixed columns, then an optional fraction and a
 * required zone, and subtracts the offset to return to UTC.
 */
#include "packer/rfc3339.h"

#include <fmt/format.h>

#include <cctype>
#include <chrono>
#include <ctime>

namespace packer {
namespace {

using std::chrono::duration_cast;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Floor division, so instants before 1970 split into seconds and a
// non-negative fraction.
void splitSeconds(base::TimePoint t, int64_t& secs, int64_t& nanos) {
  int64_t total = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  secs = total / 1'000'000'000;
  nanos = total % 1'000'000'000;
  // Division truncates toward zero, so -1.5 s first gives -1 and -500000000; this makes it -2 and
  // 500000000.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    --secs;
  }
}

bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::string formatRFC3339(base::TimePoint t, long offsetSeconds) {
  int64_t secs, nanos;
  splitSeconds(t, secs, nanos);
  time_t local = static_cast<time_t>(secs + offsetSeconds);
  std::tm tm{};
  gmtime_r(&local, &tm);
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                 tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (nanos != 0) {
    std::string fraction = fmt::format("{:09}", nanos);
    // A non-zero digit is sure to be found here, as nanos is not 0: "120000000" becomes "12".
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text.append(".").append(fraction);
  }
  if (offsetSeconds == 0) {
    text.push_back('Z');
  } else {
    long abs = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    // The sign is written apart from the magnitude, so both fields stay positive: -19800 gives
    // "-05:30".
    text.append(fmt::format("{}{:02}:{:02}", offsetSeconds < 0 ? '-' : '+', abs / 3600, (abs / 60) % 60));
  }
  return text;
}

std::string formatRFC3339Local(base::TimePoint t) {
  int64_t secs, nanos;
  splitSeconds(t, secs, nanos);
  time_t when = static_cast<time_t>(secs);
  std::tm tm{};
  localtime_r(&when, &tm);
  return formatRFC3339(t, tm.tm_gmtoff);
}

base::Result<base::TimePoint> parseRFC3339(std::string_view s) {
  auto bad = [&] { return base::fail(fmt::format("cannot parse {:?} as an RFC 3339 time", s)); };
  int year, month, day, hour, minute, second;
  // The length test stands before the first direct index, since the conditions run left to right
  // and s[4] to s[16] rely on it.
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, hour) ||
      s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return bad();
  }
  // Second 60 is let through for leap seconds; timegm carries it into the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return bad();
  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    // The first digit counts 100000000 ns and each further one a tenth of that, so ".25" adds
    // 200000000 and 50000000. After nine digits the scale is 0, and further digits are consumed
    // without effect.
    int64_t scale = 100'000'000;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return bad();
  }
  long offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om)) {
      return bad();
    }
    offset = (oh * 3600L + om * 60L) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  // Text after the zone is refused.
  if (pos != s.size()) return bad();
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // The fields are local to the stated zone: 09:00 at "+02:00" has offset 7200, and subtracting it
  // gives 07:00 UTC.
  int64_t secs = static_cast<int64_t>(timegm(&tm)) - offset;
  return base::TimePoint(duration_cast<base::TimePoint::duration>(seconds(secs) + nanoseconds(nanos)));
}

}  // namespace packer
