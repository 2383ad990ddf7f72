// Semantic versions (semver.org 2.0.0): parsing, text form and precedence.
//
// Comparison is by precedence: major, minor and patch numerically; a
// version with a prerelease ranks below the same version without one;
// prerelease identifiers compare numerically when both are numbers, else by
// ASCII order, a number below a word, and a longer list above its own
// prefix. Build metadata takes no part in it, so == means equal precedence;
// compare text() for the exact form.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

class Semver {
 public:
  Semver() = default;
  Semver(std::uint64_t major, std::uint64_t minor, std::uint64_t patch)
      : major_(major), minor_(minor), patch_(patch) {}

  // Exactly "MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]"; no leading "v", no
  // white space, no leading zeros in numbers.
  [[nodiscard]] static Result<Semver> parse(std::string_view text);
  // A release tag: one leading "v" is dropped before parsing ("v1.2.3").
  [[nodiscard]] static Result<Semver> parseTag(std::string_view tag);

  std::uint64_t major() const { return major_; }
  std::uint64_t minor() const { return minor_; }
  std::uint64_t patch() const { return patch_; }
  const std::vector<std::string>& prerelease() const { return prerelease_; }
  const std::vector<std::string>& build() const { return build_; }
  bool isPrerelease() const { return !prerelease_.empty(); }

  // "1.2.3-beta.1+build.5"
  std::string text() const;

  friend std::strong_ordering operator<=>(const Semver& a, const Semver& b);
  friend bool operator==(const Semver& a, const Semver& b) { return (a <=> b) == 0; }

 private:
  std::uint64_t major_ = 0;
  std::uint64_t minor_ = 0;
  std::uint64_t patch_ = 0;
  std::vector<std::string> prerelease_;
  std::vector<std::string> build_;
};

}  // namespace base
