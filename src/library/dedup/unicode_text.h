// White space as Unicode defines it, for texts people wrote (titles,
// descriptions) and ids copied from elsewhere: a no-break space at the end
// of a title is no part of it.
#pragma once

#include <cstdint>
#include <string_view>

namespace library {

// Unicode's White_Space characters.
bool isUnicodeSpace(int32_t codePoint);

// Without leading and trailing Unicode white space. Bytes that are not
// UTF-8 are kept.
std::string_view trimUnicodeSpace(std::string_view text);

}  // namespace library
