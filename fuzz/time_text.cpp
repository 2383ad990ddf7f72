// Time texts from peers and stored rows: RFC 3339, the database's forms and
// calendar dates. What reads must format and read back to the same instant.
#include "base/time_text.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "support/check.h"

namespace {

void checkRfc3339(std::string_view text) {
  auto parsed = base::parseRfc3339(text);
  if (!parsed) return;
  for (auto fraction : {base::TimeFraction::kNone, base::TimeFraction::kMillis, base::TimeFraction::kNanos}) {
    (void)base::formatRfc3339(*parsed, fraction);
  }
  // Only the nanosecond form is read back, because a shorter fraction can lose digits: three
  // places cannot tell .123456 from .123.
  auto again = base::parseRfc3339(base::formatRfc3339(*parsed, base::TimeFraction::kNanos));
  fuzz::require(again.has_value() && *again == *parsed, "an RFC 3339 time reads back with its offset");
  (void)base::formatRfc3339Local(parsed->instant, base::TimeFraction::kNanos);
  (void)base::formatDate(*parsed);
  (void)base::formatDbStamp(parsed->instant);
  (void)base::formatLocalDbStamp(parsed->instant);
  (void)base::startOfLocalDay(parsed->instant, 1);
}

void checkDbTime(std::string_view text) {
  auto parsed = base::parseDbTime(text);
  if (!parsed) return;
  // Only the instant is compared, so the stored form need not keep anything else about how the
  // text was written.
  auto again = base::parseDbTime(base::formatDbTime(parsed->instant));
  fuzz::require(again.has_value() && again->instant == parsed->instant, "a stored time reads back");
}

// The text is tried as a date in two independent ways, so failing the first does not skip the
// second. Only the first result is held to a round trip; the local one is just formatted and used
// for a day's start.
void checkDate(std::string_view text) {
  if (auto date = base::parseDate(text)) {
    auto again = base::parseDate(base::formatDate(*date));
    fuzz::require(again.has_value() && *again == *date, "a date reads back");
  }
  if (auto local = base::parseLocalDate(text)) {
    (void)base::formatLocalDate(*local);
    (void)base::startOfLocalDay(*local, -1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The same whole text goes to all three checks, each of which gives up quietly on a text it
  // cannot read.
  checkRfc3339(text);
  checkDbTime(text);
  checkDate(text);
  return 0;
}
