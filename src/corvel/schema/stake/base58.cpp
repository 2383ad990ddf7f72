/*
 * Decodes Base58 by long multiplication: each character multiplies the number so far by 58 and
 * adds its digit. Leading '1' characters are counted apart, because as zero digits they would
 * vanish from the number.
 */
#include "corvel/schema/stake/base58.h"

#include <array>
#include <cstdint>
#include <vector>

namespace corvel::stake {

namespace {

constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Bytes outside the alphabet, such as '0', 'O', 'I' and 'l', keep -1, which decodeBase58 takes as
// the sign to give up.
constexpr std::array<int, 256> makeDigitTable() {
  std::array<int, 256> table{};
  for (int& v : table) v = -1;
  for (size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return table;
}

constexpr std::array<int, 256> kDigitOf = makeDigitTable();

}  // namespace

std::string decodeBase58(std::string_view text) {
  size_t leadingZeros = 0;
  while (leadingZeros < text.size() && text[leadingZeros] == kAlphabet[0]) ++leadingZeros;

  // Little-endian base-256 digits of the number the rest of the text spells.
  std::vector<std::uint8_t> number;
  number.reserve(text.size());
  for (size_t i = leadingZeros; i < text.size(); ++i) {
    int digit = kDigitOf[static_cast<unsigned char>(text[i])];
    if (digit < 0) return {};
    unsigned carry = static_cast<unsigned>(digit);
    // For "5R" the digits are 4 and 24: number holds 4, then 4 * 58 + 24 = 256 leaves byte 0 and
    // carry 1, which is appended. Reversed, that is 0x01 0x00.
    for (std::uint8_t& byte : number) {
      carry += static_cast<unsigned>(byte) * 58;
      byte = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    for (; carry > 0; carry >>= 8) number.push_back(static_cast<std::uint8_t>(carry & 0xff));
  }

  std::string out(leadingZeros, '\0');
  out.append(number.rbegin(), number.rend());
  return out;
}

}  // namespace corvel::stake
