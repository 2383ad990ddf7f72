// Reading JSON that comes from outside: replies of peers and files other
// programs wrote. Every such text is parsed here.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/error.h"

namespace base {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Arrays and objects nested deeper than this are refused while parsing.
// Nothing we read comes near it; what goes past would overflow the stack
// of whatever walks the value recursively (copies, dumps, decoders).
inline constexpr int kMaxJsonDepth = 256;

// The identity of the error for a text nested deeper than kMaxJsonDepth.
inline const Error ErrJsonTooDeep{"nested deeper than 256 levels"};

// Parses a whole JSON text. A byte that begins no well-formed UTF-8
// sequence and a "\u" escape of a lone surrogate each read as U+FFFD, as
// the peers' own readers do, so that one bad byte in a member nobody reads
// cannot fail a whole reply; every text in the value is valid UTF-8. The
// error is the parser's reason ("[json.exception.parse_error.101] parse
// error at line 1, column 2: ...") or ErrJsonTooDeep.
[[nodiscard]] Result<Json> parseJson(std::string_view text);
// The same, keeping the members of objects in the order of the text.
[[nodiscard]] Result<OrderedJson> parseOrderedJson(std::string_view text);

}  // namespace base
