// Hand-made Protocol Buffers wire bytes, so tests check field numbers and
// types against the wire format itself rather than against generated code.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace wire {

inline std::string varint(std::uint64_t v) {
  std::string out;
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
  return out;
}

inline std::string varintField(int field, std::uint64_t v) { return varint(field << 3 | 0) + varint(v); }

inline std::string bytesField(int field, std::string_view bytes) {
  return varint(field << 3 | 2) + varint(bytes.size()) + std::string(bytes);
}

inline std::string floatField(int field, float f) {
  char raw[4];
  std::memcpy(raw, &f, 4);  // little-endian on the machines we build for
  return varint(field << 3 | 5) + std::string(raw, 4);
}

}  // namespace wire
