#include "library/dedup/unicode_text.h"

#include <utf8proc.h>

namespace library {

namespace {

// The code point at the start of `text` and its length in bytes; -1 for a
// byte that starts no valid sequence.
std::pair<int32_t, size_t> firstCodePoint(std::string_view text) {
  utf8proc_int32_t c = -1;
  utf8proc_ssize_t used = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                           static_cast<utf8proc_ssize_t>(text.size()), &c);
  if (used <= 0) return {-1, 1};
  return {c, static_cast<size_t>(used)};
}

// The length of the code point that ends `text`, when it is white space.
size_t trailingSpaceLength(std::string_view text) {
  // A UTF-8 sequence is at most 4 bytes; look for its first byte.
  for (size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    std::string_view tail = text.substr(text.size() - length);
    auto [c, used] = firstCodePoint(tail);
    if (c >= 0 && used == length) return isUnicodeSpace(c) ? length : 0;
  }
  return 0;
}

}  // namespace

bool isUnicodeSpace(int32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trimUnicodeSpace(std::string_view text) {
  while (!text.empty()) {
    auto [c, used] = firstCodePoint(text);
    if (c < 0 || !isUnicodeSpace(c)) break;
    text.remove_prefix(used);
  }
  while (size_t length = trailingSpaceLength(text)) text.remove_suffix(length);
  return text;
}

}  // namespace library
