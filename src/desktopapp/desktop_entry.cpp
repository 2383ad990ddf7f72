/*
 * Turns an argument into quoted Exec text in two passes. The first walks it by code point and
 * refuses what the format cannot hold; the second copies it byte by byte and adds the escapes,
 * which works because the bytes of multi-byte characters are 0x80 or above and match no case.
 */
#include "desktopapp/desktop_entry.h"

#include <utf8proc.h>

namespace desktopapp {

base::Result<std::string> quoteDesktopEntryArgument(std::string_view argument) {
  utf8proc_int32_t codepoint = 0;
  for (size_t i = 0; i < argument.size();) {
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(argument.data() + i),
                              static_cast<utf8proc_ssize_t>(argument.size() - i), &codepoint);
    if (n <= 0) return base::fail("a desktop entry cannot hold text that is not UTF-8");
    if (codepoint < 0x20 || codepoint == 0x7f)
      return base::fail("a desktop entry cannot hold control characters");
    i += static_cast<size_t>(n);
  }
  std::string quoted = "\"";
  for (char c : argument) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        quoted += "\\\\";  // the quoting's backslash, doubled for the string value
        quoted += c;
        break;
      case '\\':
        // One backslash becomes two for the quoting and four for the string value.
        quoted += "\\\\\\\\";
        break;
      case '%':
        quoted += "%%";
        break;
      default:
        quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace desktopapp
