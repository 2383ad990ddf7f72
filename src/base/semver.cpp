/*
 * Parses versions, prints them and orders them by precedence. parse() splits off build metadata
 * and prerelease, then hands the pieces to parseNumber() and parseIdentifiers(); the first failure
 * ends parsing with an error quoting the whole input. Comparison relies on what parsing enforces:
 * numeric prerelease identifiers carry no leading zeros, so they can be compared as text.
 */
#include "base/semver.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/strings.h"

namespace base {

namespace {

// Plain ASCII ranges, so the result does not depend on the locale.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool allDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), isDigit); }
bool isIdentifierChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

Error invalid(std::string_view text, std::string_view reason) {
  return Error(fmt::format("invalid semantic version \"{}\": {}", text, reason));
}

// A number without leading zeros that fits 64 bits.
Result<std::uint64_t> parseNumber(std::string_view text, std::string_view part, std::string_view field) {
  // Signs and white space fail here too, as only digits pass.
  if (part.empty() || !allDigits(part)) return fail(invalid(text, fmt::format("{} is not a number", field)));
  if (part.size() > 1 && part[0] == '0')
    return fail(invalid(text, fmt::format("{} has a leading zero", field)));
  std::uint64_t value = 0;
  for (char c : part) {
    // Checks each step for overflow: 18446744073709551615 is accepted, while 18446744073709551616
    // fails when its last digit is added.
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) {
      return fail(invalid(text, fmt::format("{} is too large", field)));
    }
  }
  return value;
}

// Dot-separated identifiers; prerelease numbers must not have leading zeros.
Result<std::vector<std::string>> parseIdentifiers(std::string_view text, std::string_view part,
                                                  std::string_view field, bool numbersStrict) {
  std::vector<std::string> ids = split(part, ".");
  for (const std::string& id : ids) {
    if (id.empty()) return fail(invalid(text, fmt::format("{} has an empty identifier", field)));
    if (!std::all_of(id.begin(), id.end(), isIdentifierChar)) {
      return fail(invalid(
          text, fmt::format("{} identifier \"{}\" has a character other than [0-9A-Za-z-]", field, id)));
    }
    // With numbersStrict "01" is refused, while "0" and "01a" pass. Build metadata is parsed
    // without it, so "01" is allowed there.
    if (numbersStrict && id.size() > 1 && id[0] == '0' && allDigits(id)) {
      return fail(invalid(text, fmt::format("{} identifier \"{}\" has a leading zero", field, id)));
    }
  }
  return ids;
}

std::strong_ordering compareIdentifier(const std::string& a, const std::string& b) {
  bool aNumber = allDigits(a);
  bool bNumber = allDigits(b);
  // Identifiers stay strings, so numbers beyond 64 bits compare correctly: "9" is below "10" by
  // length, and at equal length text order is numeric order.
  if (aNumber && bNumber) {
    // Without leading zeros, the longer number is the larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // Exactly one is a number here, and it ranks below the word.
  if (aNumber != bNumber) return aNumber ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<Semver> Semver::parse(std::string_view text) {
  std::string_view rest = text;
  std::string_view build;
  std::string_view prerelease;
  bool hasBuild = false;
  bool hasPrerelease = false;
  // The plus must be split off before the dash, because build metadata may itself contain dashes:
  // in "1.0.0+a-b" the build is "a-b" and there is no prerelease.
  if (size_t plus = rest.find('+'); plus != std::string_view::npos) {
    build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    hasBuild = true;
  }
  // The first dash separates; later ones belong to the identifiers, so "1.0.0-x-y" has the
  // prerelease "x-y".
  if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
    prerelease = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    hasPrerelease = true;
  }
  std::vector<std::string> core = split(rest, ".");
  if (core.size() != 3) return fail(invalid(text, "want MAJOR.MINOR.PATCH"));
  Semver v;
  auto major = parseNumber(text, core[0], "major");
  if (!major) return fail(major.error());
  auto minor = parseNumber(text, core[1], "minor");
  if (!minor) return fail(minor.error());
  auto patch = parseNumber(text, core[2], "patch");
  if (!patch) return fail(patch.error());
  v.major_ = *major;
  v.minor_ = *minor;
  v.patch_ = *patch;
  // Tests the flag, not the text, so a dash with nothing after it still goes through
  // parseIdentifiers().
  if (hasPrerelease) {
    auto ids = parseIdentifiers(text, prerelease, "prerelease", true);
    if (!ids) return fail(ids.error());
    v.prerelease_ = std::move(*ids);
  }
  if (hasBuild) {
    auto ids = parseIdentifiers(text, build, "build metadata", false);
    if (!ids) return fail(ids.error());
    v.build_ = std::move(*ids);
  }
  return v;
}

Result<Semver> Semver::parseTag(std::string_view tag) {
  // Drops a single "v" only; "vv1.2.3" then fails on its major number.
  if (tag.starts_with('v')) tag.remove_prefix(1);
  return parse(tag);
}

std::string Semver::text() const {
  std::string out = fmt::format("{}.{}.{}", major_, minor_, patch_);
  // Separators appear only with a non-empty list, so a plain version prints as "1.2.3".
  if (!prerelease_.empty()) out.append("-").append(join(prerelease_, "."));
  if (!build_.empty()) out.append("+").append(join(build_, "."));
  return out;
}

std::strong_ordering operator<=>(const Semver& a, const Semver& b) {
  if (auto c = a.major_ <=> b.major_; c != 0) return c;
  if (auto c = a.minor_ <=> b.minor_; c != 0) return c;
  if (auto c = a.patch_ <=> b.patch_; c != 0) return c;
  // As bools, true orders above false: 1.0.0 against 1.0.0-rc is true against false, hence
  // greater. Two releases come out equal, whatever their build metadata.
  bool aRelease = a.prerelease_.empty();
  bool bRelease = b.prerelease_.empty();
  // A release ranks above any of its prereleases.
  if (aRelease || bRelease) return aRelease <=> bRelease;
  size_t common = std::min(a.prerelease_.size(), b.prerelease_.size());
  for (size_t i = 0; i < common; ++i) {
    if (auto c = compareIdentifier(a.prerelease_[i], b.prerelease_[i]); c != 0) return c;
  }
  // All shared identifiers are equal here, so the longer list wins: 1.0.0-alpha is below
  // 1.0.0-alpha.1.
  return a.prerelease_.size() <=> b.prerelease_.size();
}

}  // namespace base
