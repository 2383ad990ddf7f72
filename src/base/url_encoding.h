// Percent-encoding of URL parts and application/x-www-form-urlencoded
// bodies. Letters, digits and "-", "_", ".", "~" are never escaped; other
// bytes become "%" and two upper-case hex digits, unless the part allows
// them as they are.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace base {

// Form values in order; a key may occur more than once.
using FormValues = std::vector<std::pair<std::string, std::string>>;

// The form body: pairs sorted by key in byte order (the values of one key
// keep their order), key and value query-escaped, "=" between them and "&"
// between pairs. The body therefore does not depend on the order given.
std::string encodeForm(FormValues values);

// Reads a form body or a query: pairs split at "&", each at its first "="
// (a pair without one has an empty value), both halves query-unescaped,
// empty pairs skipped, order kept. A ";" or a bad escape fails.
[[nodiscard]] Result<FormValues> decodeForm(std::string_view body);

// A query key or value: a space becomes "+", every reserved character is
// escaped.
std::string escapeQuery(std::string_view text);

// One path segment: "/", ";", ",", "?" and the rest escaped; "$", "&", "+",
// ":", "=", "@" kept. A space becomes "%20".
std::string escapePathSegment(std::string_view text);

// A whole path: like a segment, but "/", ";" and "," are kept.
std::string escapePath(std::string_view text);

// "%XX" decoded and, for queries, "+" as a space.
[[nodiscard]] Result<std::string> unescapeQuery(std::string_view text);
[[nodiscard]] Result<std::string> unescapePath(std::string_view text);

}  // namespace base
