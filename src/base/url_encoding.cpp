/*
 * Escapes and unescapes URL text and form bodies. One escape loop serves the three public
 * escapers, which differ in the Part they pass and so in the characters keptInPart lets through;
 * one unescape loop serves both decoders, which differ in whether "+" means a space. encodeForm
 * and decodeForm build on the query variants, so a separator inside a key or value is escaped and
 * cannot split a pair.
 */
#include "base/url_encoding.h"

#include <fmt/format.h>

#include <algorithm>

namespace base {

namespace {

enum class Part { kQuery, kPathSegment, kPath };

bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// The parts are nested: what a query keeps, a segment keeps too, and a path keeps everything a
// segment does. "a/b&c" becomes "a%2Fb%26c" in a query, "a%2Fb&c" in a segment and stays as it is
// in a path.
bool keptInPart(char c, Part part) {
  if (isUnreserved(c)) return true;
  switch (c) {
    case '$':
    case '&':
    case '+':
    case ':':
    case '=':
    case '@':
      return part != Part::kQuery;
    case '/':
    case ';':
    case ',':
      return part == Part::kPath;
    default:
      return false;
  }
}

std::string escape(std::string_view text, Part part) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (keptInPart(c, part)) {
      out.push_back(c);
    } else if (c == ' ' && part == Part::kQuery) {
      out.push_back('+');
    } else {
      // As an unsigned value the byte shifts to an index from 0 to 15; a negative char would index
      // outside kHex. "/" is 0x2F, giving 2 and 15, hence "%2F".
      auto b = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::string> unescape(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // An escape cut short by the end of the text counts as a bad digit, so "%4" fails and
      // nothing is read past the view.
      int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
      int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) return fail(fmt::format("invalid URL escape \"{}\"", text.substr(i, 3)));
      out.push_back(static_cast<char>(high << 4 | low));
      // Skipping both digits keeps the decoding to a single pass: "%2541" becomes "%41", not "A".
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string encodeForm(FormValues values) {
  // Stability keeps the values of a repeated key in their given order: b=1, a=2, b=0 gives
  // "a=2&b=1&b=0". The vector is a copy, so the caller's order is untouched.
  std::stable_sort(values.begin(), values.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string body;
  for (const auto& [key, value] : values) {
    if (!body.empty()) body.push_back('&');
    body.append(escapeQuery(key)).append("=").append(escapeQuery(value));
  }
  return body;
}

// One bad pair fails the whole body, and the pairs decoded before it are discarded.
Result<FormValues> decodeForm(std::string_view body) {
  FormValues values;
  while (!body.empty()) {
    size_t end = body.find('&');
    std::string_view pair = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view{} : body.substr(end + 1);
    if (pair.find(';') != std::string_view::npos) return fail("invalid semicolon separator in query");
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    Result<std::string> key = unescapeQuery(pair.substr(0, eq));
    if (!key) return fail(key.error());
    Result<std::string> value =
        eq == std::string_view::npos ? std::string{} : unescapeQuery(pair.substr(eq + 1));
    if (!value) return fail(value.error());
    values.emplace_back(std::move(*key), std::move(*value));
  }
  return values;
}

std::string escapeQuery(std::string_view text) { return escape(text, Part::kQuery); }

std::string escapePathSegment(std::string_view text) { return escape(text, Part::kPathSegment); }

std::string escapePath(std::string_view text) { return escape(text, Part::kPath); }

Result<std::string> unescapeQuery(std::string_view text) { return unescape(text, true); }

Result<std::string> unescapePath(std::string_view text) { return unescape(text, false); }

}  // namespace base
