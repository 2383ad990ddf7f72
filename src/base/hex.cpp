/*
 * Turns bytes into hex digits through a table, and back through valueOf, which gives -1 for any
 * other character. Decoding goes pair by pair and stops at the first bad character, naming its
 * offset.
 */
#include "base/hex.h"

#include <fmt/format.h>

namespace base {

namespace {

constexpr std::string_view kDigits = "0123456789abcdef";

int valueOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Printable ASCII is quoted as it is and other bytes appear as numbers: a line feed at offset 3
// reads "0x0a at offset 3". The offset must lie inside the text.
Error invalidAt(std::string_view text, size_t at) {
  auto c = static_cast<unsigned char>(text[at]);
  if (c >= 0x20 && c < 0x7f)
    return Error(fmt::format("invalid hex character '{}' at offset {}", text[at], at));
  return Error(fmt::format("invalid hex character 0x{:02x} at offset {}", c, at));
}

}  // namespace

std::string encodeHex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High half first: 0xa7 gives 'a', then '7'.
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::string encodeHex(std::string_view bytes) {
  return encodeHex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::string> decodeHex(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int high = valueOf(text[i]);
    int low = valueOf(text[i + 1]);
    if (high < 0 || low < 0) return fail(invalidAt(text, high < 0 ? i : i + 1));
    out.push_back(static_cast<char>(high << 4 | low));
  }
  // A bad last character is reported ahead of the odd length: "abz" names 'z' at offset 2, while
  // "abc" fails for its length.
  if (text.size() % 2 != 0) {
    if (valueOf(text.back()) < 0) return fail(invalidAt(text, text.size() - 1));
    return fail("odd length hex string");
  }
  return out;
}

}  // namespace base
