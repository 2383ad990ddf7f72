// Base58 with the Bitcoin alphabet, as legacy claims write fee addresses.
#pragma once

#include <string>
#include <string_view>

namespace corvel::stake {

// The bytes the text stands for; each leading '1' is a zero byte. Text with
// a character outside the alphabet gives empty bytes.
std::string decodeBase58(std::string_view text);

}  // namespace corvel::stake
