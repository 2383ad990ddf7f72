// Semantic versions from release tags and build information.
#include "base/semver.h"

#include <cstdint>
#include <string_view>

#include "support/check.h"

namespace {

// Returns the text before the first newline and moves `rest` past it: "v1.2.3\n1.3.0" returns
// "v1.2.3" and leaves "1.3.0". Without a newline the whole text is returned and `rest` becomes
// empty.
std::string_view firstLine(std::string_view& rest) {
  size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view first = firstLine(rest);
  auto a = base::Semver::parseTag(first);
  auto b = base::Semver::parseTag(rest);
  std::string_view texts[] = {first, rest};
  for (int i = 0; i < 2; ++i) {
    const auto* version = i == 0 ? &a : &b;
    if (!*version) continue;
    std::string_view text = texts[i];
    // At most one lower-case "v" is dropped, so tag "v1.2.3" must give the text "1.2.3".
    if (text.starts_with('v')) text.remove_prefix(1);
    fuzz::require((*version)->text() == text, "a version's text is the text it was read from");
    auto again = base::Semver::parse((*version)->text());
    fuzz::require(again.has_value() && again->text() == (*version)->text(), "a version's text reads back");
    fuzz::require((**version <=> *again) == 0, "a version equals itself read back");
  }
  if (a && b) {
    // Comparing 0 with the swapped result reverses it: if a precedes b, b <=> a is greater, and 0
    // <=> greater is less again.
    fuzz::require((*a <=> *b) == (0 <=> (*b <=> *a)), "precedence is antisymmetric");
  }
  return 0;
}
