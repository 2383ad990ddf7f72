// Escaping of texts for log lines, so that no input can end a line early,
// start a key of its own or hide what it holds.
#pragma once

#include <string>
#include <string_view>

namespace base::log {

// True when a key or value of a text line must be quoted: it is empty, or
// holds a space, "=", a double quote, a byte that is not valid UTF-8 or a
// character that is not printable (line feeds, tabs, other controls,
// separators other than the ASCII space, format characters, unassigned
// code points).
bool needsQuoting(std::string_view text);

// `text` in double quotes with backslash escapes: \" \\ \a \b \f \n \r \t
// \v, \xHH for other controls and for bytes that are not UTF-8, \uHHHH or
// \UHHHHHHHH for other characters that are not printable. Printable
// characters, non-ASCII ones included, stay as they are.
void appendQuoted(std::string& out, std::string_view text);

// `text` as it is, or quoted when it needs to be.
void appendKeyOrValue(std::string& out, std::string_view text);

// `text` as a JSON string: \" \\ \n \r \t, \u00HH for other controls,
// \u2028 and \u2029 escaped, bytes that are not UTF-8 replaced by U+FFFD.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace base::log
