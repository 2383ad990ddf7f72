// Base58 fee addresses of legacy claims, and channels' public keys (a bare
// SEC 1 point or an X.509 SubjectPublicKeyInfo in DER). The first byte
// picks which.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/schema/keys/der_reader.h"
#include "corvel/schema/keys/public_key.h"
#include "corvel/schema/stake/base58.h"
#include "support/check.h"

namespace keys = corvel::keys;

namespace {

constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// The textbook encoder, to hold the decoder to.
std::string encodeBase58(std::string_view bytes) {
  // Leading zero bytes add nothing to the number, so they are counted apart and each comes back as
  // one '1'.
  size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == '\0') ++zeros;
  std::vector<uint8_t> digits;  // little-endian base 58
  for (size_t i = zeros; i < bytes.size(); ++i) {
    unsigned carry = static_cast<uint8_t>(bytes[i]);
    // Multiplies the number so far by 256 and adds the new byte. For bytes 01 00 the first leaves
    // digits {1}; the second gives 256, which is 4 * 58 + 24, so digits become {24, 4} and the
    // text reads "5R".
    for (uint8_t& digit : digits) {
      carry += static_cast<unsigned>(digit) << 8;
      digit = static_cast<uint8_t>(carry % 58);
      carry /= 58;
    }
    for (; carry > 0; carry /= 58) digits.push_back(static_cast<uint8_t>(carry % 58));
  }
  std::string out(zeros, '1');
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(kAlphabet[*it]);
  return out;
}

void checkBase58(std::string_view text) {
  std::string bytes = corvel::stake::decodeBase58(text);
  bool inAlphabet =
      std::all_of(text.begin(), text.end(), [](char c) { return kAlphabet.find(c) != kAlphabet.npos; });
  // Empty text counts as inside the alphabet and goes on to the round trip, where it must encode
  // back to empty text.
  if (!inAlphabet) {
    fuzz::require(bytes.empty(), "text outside the alphabet decodes to nothing");
    return;
  }
  fuzz::require(encodeBase58(bytes) == text, "Base58 text decodes to the bytes it encodes");
}

void checkKey(std::string_view bytes) {
  // Both parsers see the same bytes, and a refusal by either is fine; only an accepted key has to
  // survive the round trip.
  for (auto key : {keys::parseSecp256k1Point(bytes), keys::GetPublicKeyFromBytes(bytes)}) {
    if (!key) continue;
    auto again = keys::parseSecp256k1Point(key->uncompressed());
    fuzz::require(again.has_value() && again->uncompressed() == key->uncompressed(),
                  "a key's uncompressed point reads back as the same point");
  }
  (void)keys::subjectPublicKeyBytes(bytes);
  keys::DerReader reader(bytes);
  while (!reader.empty()) {
    auto element = reader.readAny();
    if (!element) break;
    // Contents must point into the input itself, not a copy. An empty element at the very end
    // passes, since its start may equal the end of the input.
    fuzz::require(element->contents.data() >= bytes.data() &&
                      element->contents.data() + element->contents.size() <= bytes.data() + bytes.size(),
                  "a DER element lies within its input");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The low bit alone decides: 0x31 leads to Base58, 0x30 to the key parsers. The selector byte is
  // not part of the text they get.
  if (data[0] & 1) {
    checkBase58(rest);
  } else {
    checkKey(rest);
  }
  return 0;
}
