/*
 * Turns text into quoted or JSON form by walking it one UTF-8 sequence at a time. ASCII bytes are
 * handled directly and others go through decodeUtf8, whose length tells the caller how far to
 * advance. A length of 0 marks a bad byte, which is handled alone so that the walk resumes at the
 * next one. appendKeyOrValue lets needsQuoting choose between raw and quoted output, while
 * appendJsonString follows JSON's own escapes.
 */
#include "base/log/escape.h"

#include <utf8proc.h>

#include <cstdint>

namespace base::log {
namespace {

constexpr char kHex[] = "0123456789abcdef";

struct Decoded {
  char32_t codePoint = 0;
  // 0 when the bytes at the start are not a valid UTF-8 sequence (overlong
  // forms and encoded surrogates included).
  std::size_t length = 0;
};

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// `text` must not be empty, since the lead byte is read before the size is checked. The bytes E2
// 82 AC give 0x2, then 0x82, then 0x20AC, with length 3.
Decoded decodeUtf8(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};

  std::size_t length = 0;
  char32_t codePoint = 0;
  // The range allowed for the second byte, which four of the lead bytes below narrow.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 could only begin overlong forms, and 80 to BF are continuation bytes, so none of
  // them may lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    // After E0, a second byte below A0 would encode a value under 0x800, which fits in two bytes.
    if (lead == 0xE0) low = 0xA0;
    // After ED, A0 and up would encode the surrogates D800 to DFFF.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    // Below 90 the value would be under 0x10000 and fit in three bytes.
    if (lead == 0xF0) low = 0x90;
    // Above 8F the value would pass 0x10FFFF, the last code point.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  // A sequence cut off by the end of the text is invalid; this check also keeps the reads below in
  // bounds.
  if (text.size() < length) return {};
  if (byte(1) < low || byte(1) > high) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if (!isContinuation(byte(i))) return {};
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  return {codePoint, length};
}

bool isPrintable(char32_t codePoint) {
  if (codePoint < 0x80) return codePoint >= 0x20 && codePoint < 0x7F;
  // The range test relies on utf8proc's numbering: unassigned comes before LU, while separators,
  // controls and format characters come after SO.
  utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(codePoint));
  // Letters, marks, numbers, punctuation and symbols.
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_SO;
}

void appendHexEscape(std::string& out, char kind, std::uint32_t value, int digits) {
  out.push_back('\\');
  out.push_back(kind);
  // Takes four bits at a time from the top: 0x1b with 2 digits shifts by 4, then by 0, and gives
  // "1b".
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
}

void appendAsciiEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      if (c >= 0x20 && c < 0x7F) {
        out.push_back(static_cast<char>(c));
      } else {
        appendHexEscape(out, 'x', c, 2);
      }
  }
}

}  // namespace

bool needsQuoting(std::string_view text) {
  if (text.empty()) return true;
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      // A backslash alone does not force quotes; it is doubled only when something else in the
      // text does.
      if (c == ' ' || c == '=' || c == '"' || !isPrintable(c)) return true;
      ++i;
      continue;
    }
    Decoded d = decodeUtf8(text.substr(i));
    if (d.length == 0 || !isPrintable(d.codePoint)) return true;
    i += d.length;
  }
  return false;
}

void appendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      appendAsciiEscape(out, c);
      ++i;
      continue;
    }
    Decoded d = decodeUtf8(text.substr(i));
    if (d.length == 0) {
      appendHexEscape(out, 'x', c, 2);
      ++i;
    } else if (isPrintable(d.codePoint)) {
      out.append(text.substr(i, d.length));
      i += d.length;
    } else {
      if (d.codePoint < 0x10000) {
        appendHexEscape(out, 'u', d.codePoint, 4);
      } else {
        appendHexEscape(out, 'U', d.codePoint, 8);
      }
      i += d.length;
    }
  }
  out.push_back('"');
}

void appendKeyOrValue(std::string& out, std::string_view text) {
  if (needsQuoting(text)) {
    appendQuoted(out, text);
  } else {
    out.append(text);
  }
}

void appendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  // Start of the run not yet copied. A branch that writes a replacement must flush the run first
  // and then move plainStart past the input it replaced, or text would be lost or written twice.
  std::size_t plainStart = 0;
  auto flushPlain = [&](std::size_t end) { out.append(text.substr(plainStart, end - plainStart)); };
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c < 0x80) {
      flushPlain(i);
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          appendHexEscape(out, 'u', c, 4);
      }
      plainStart = ++i;
      continue;
    }
    Decoded d = decodeUtf8(text.substr(i));
    if (d.length == 0) {
      flushPlain(i);
      out += "\ufffd";
      // Only one byte is skipped, so each bad byte gets its own U+FFFD.
      plainStart = ++i;
    } else if (d.codePoint == 0x2028 || d.codePoint == 0x2029) {
      // Valid JSON, but line breaks for JavaScript and for many viewers.
      flushPlain(i);
      appendHexEscape(out, 'u', d.codePoint, 4);
      i += d.length;
      plainStart = i;
    } else {
      i += d.length;
    }
  }
  // Copies what follows the last escape, or the whole text when there was none.
  flushPlain(text.size());
  out.push_back('"');
}

}  // namespace base::log
