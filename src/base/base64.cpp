/*
 * Encoding packs three bytes into 24 bits and cuts them into four 6-bit alphabet indexes; decoding
 * runs the same path backwards through a reverse table. The variant picks the alphabet and whether
 * "=" is written or required. Decoding checks the length first, then each character, and reports a
 * failure with its byte offset.
 */
#include "base/base64.h"

#include <fmt/format.h>

#include <array>

namespace base {

namespace {

constexpr std::string_view kStdAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool isUrl(Base64 e) { return e == Base64::kUrl || e == Base64::kRawUrl; }
bool isPadded(Base64 e) { return e == Base64::kStd || e == Base64::kUrl; }

// Inverts an alphabet, so 'A' maps to 0. The -1 fill marks every byte outside it, "=" included.
constexpr std::array<int8_t, 256> reverseOf(std::string_view alphabet) {
  std::array<int8_t, 256> table{};
  table.fill(-1);
  for (size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr std::array<int8_t, 256> kStdReverse = reverseOf(kStdAlphabet);
constexpr std::array<int8_t, 256> kUrlReverse = reverseOf(kUrlAlphabet);

Error illegalAt(size_t offset) { return Error(fmt::format("illegal base64 data at input byte {}", offset)); }

}  // namespace

std::string encodeBase64(std::span<const std::uint8_t> bytes, Base64 encoding) {
  std::string_view alphabet = isUrl(encoding) ? kUrlAlphabet : kStdAlphabet;
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, enough for the padded
  // form.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    out.push_back(alphabet[v >> 18 & 63]);
    out.push_back(alphabet[v >> 12 & 63]);
    out.push_back(alphabet[v >> 6 & 63]);
    out.push_back(alphabet[v & 63]);
  }
  size_t left = bytes.size() - i;
  if (left == 0) return out;
  // The missing bytes count as zero bits. The single byte "M" (77) gives indexes 19 and 16, so
  // "TQ", then "==" when padded.
  uint32_t v = uint32_t{bytes[i]} << 16 | (left == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
  out.push_back(alphabet[v >> 18 & 63]);
  out.push_back(alphabet[v >> 12 & 63]);
  if (left == 2) out.push_back(alphabet[v >> 6 & 63]);
  if (isPadded(encoding)) out.append(left == 1 ? "==" : "=");
  return out;
}

std::string encodeBase64(std::string_view bytes, Base64 encoding) {
  return encodeBase64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), encoding);
}

Result<std::string> decodeBase64(std::string_view text, Base64 encoding) {
  const auto& reverse = isUrl(encoding) ? kUrlReverse : kStdReverse;
  size_t dataLength = text.size();
  // At most two "=" are stripped from the end; a third stays in the data and fails the table
  // lookup. A bad length is reported where the incomplete group starts: 6 characters give offset
  // 4.
  if (isPadded(encoding)) {
    if (text.size() % 4 != 0) return fail(illegalAt(text.size() / 4 * 4));
    while (dataLength > 0 && text.size() - dataLength < 2 && text[dataLength - 1] == '=') --dataLength;
  } else if (text.size() % 4 == 1) {
    return fail(illegalAt(text.size() - 1));
  }
  std::string out;
  out.reserve(dataLength / 4 * 3 + 2);
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = 0; i < dataLength; ++i) {
    // The cast keeps the index in 0 to 255 where char is signed.
    int8_t v = reverse[static_cast<uint8_t>(text[i])];
    if (v < 0) return fail(illegalAt(i));
    bits = bits << 6 | static_cast<uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<char>(bits >> 16));
      out.push_back(static_cast<char>(bits >> 8));
      out.push_back(static_cast<char>(bits));
      bits = 0;
      count = 0;
    }
  }
  // A final group of one character cannot come from any encoder.
  if (count == 1) return fail(illegalAt(dataLength - 1));
  // Two characters carry 12 bits, of which the low 4 are filler: "TQ" gives 19 << 6 | 16 = 1232,
  // and 1232 >> 4 = 77, "M". Three carry 18 bits with 2 of filler.
  if (count == 2) out.push_back(static_cast<char>(bits >> 4));
  if (count == 3) {
    out.push_back(static_cast<char>(bits >> 10));
    out.push_back(static_cast<char>(bits >> 2));
  }
  return out;
}

}  // namespace base
