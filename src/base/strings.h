// Small text helpers over ASCII; the standard library has starts_with,
// ends_with and contains.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

// Without leading and trailing ASCII white space (space, \t, \n, \v, \f, \r).
std::string_view trimSpace(std::string_view text);

// ASCII letters changed, every other byte kept.
std::string toLowerAscii(std::string_view text);
std::string toUpperAscii(std::string_view text);

// The parts between the separators, empty parts kept: "a,,b" gives "a", "",
// "b"; the empty text gives one empty part. `separator` must not be empty.
std::vector<std::string> split(std::string_view text, std::string_view separator);

std::string join(const std::vector<std::string>& parts, std::string_view separator);

// A token as it may be shown or logged: the first 4 characters, "..." and
// the last 4 when it is longer than 8 bytes, else "****".
std::string maskToken(std::string_view token);

}  // namespace base
