/*
 * Trims, changes case, splits, joins and masks text byte by byte without consulting the locale;
 * trimSpace returns a view into the caller's text, which must outlive the result, while the other
 * functions return strings of their own.
 */
#include "base/strings.h"

#include <cassert>

namespace base {

namespace {

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string_view trimSpace(std::string_view text) {
  while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string toUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  assert(!separator.empty());
  std::vector<std::string> parts;
  for (;;) {
    // The search restarts just past the last separator, so matches do not overlap: "aaa" split by
    // "aa" gives "" and "a".
    size_t at = text.find(separator);
    if (at == std::string_view::npos) break;
    parts.emplace_back(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
  parts.emplace_back(text);
  return parts;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

std::string maskToken(std::string_view token) {
  // At exactly 8 bytes the two ends together would show the whole token; from 9 bytes on at least
  // one byte stays hidden.
  if (token.size() <= 8) return "****";
  std::string out(token.substr(0, 4));
  out.append("...").append(token.substr(token.size() - 4));
  return out;
}

}  // namespace base
