#include "base/log/duration_text.h"

#include <fmt/format.h>

#include <cstdint>
#include <iterator>

namespace base::log {
namespace {

// Appends the `width` leading digits of a `width`-digit fraction without its
// trailing zeros, preceded by "."; nothing when the fraction is zero.
void appendFraction(std::string& out, std::uint64_t fraction, int width) {
  char digits[9];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  int used = width;
  while (used > 0 && digits[used - 1] == '0') --used;
  if (used == 0) return;
  out.push_back('.');
  out.append(digits, static_cast<std::size_t>(used));
}

// `value` divided by 10^decimals, written with its fraction and without
// trailing zeros: (1500, 3) gives "1.5".
void appendScaled(std::string& out, std::uint64_t value, int decimals) {
  std::uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  fmt::format_to(std::back_inserter(out), "{}", value / scale);
  if (decimals > 0) appendFraction(out, value % scale, decimals);
}

}  // namespace

void appendDuration(std::string& out, Duration duration) {
  std::int64_t count = duration.count();
  if (count == 0) {
    out += "0s";
    return;
  }
  // Unsigned, so that the most negative duration has a magnitude too.
  std::uint64_t nanos = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  if (count < 0) out.push_back('-');

  if (nanos < 1'000) {
    appendScaled(out, nanos, 0);
    out += "ns";
  } else if (nanos < 1'000'000) {
    appendScaled(out, nanos, 3);
    out += "\u00b5s";
  } else if (nanos < 1'000'000'000) {
    appendScaled(out, nanos, 6);
    out += "ms";
  } else {
    std::uint64_t seconds = nanos / 1'000'000'000;
    std::uint64_t hours = seconds / 3600;
    std::uint64_t minutes = seconds / 60 % 60;
    if (hours > 0) fmt::format_to(std::back_inserter(out), "{}h", hours);
    if (hours > 0 || minutes > 0) fmt::format_to(std::back_inserter(out), "{}m", minutes);
    appendScaled(out, nanos % 60'000'000'000, 9);
    out.push_back('s');
  }
}

std::string durationText(Duration duration) {
  std::string out;
  appendDuration(out, duration);
  return out;
}

}  // namespace base::log
