/*
 * Walks DER bytes without copying them: a successful read returns a view of one element's contents
 * and moves the reader past it. subjectPublicKeyBytes opens a new reader over the contents of each
 * SEQUENCE it enters and copies only the final key bytes. The views point into the caller's
 * buffer, which must therefore outlive any DerElement taken from it.
 */
#include "corvel/schema/keys/der_reader.h"

#include <fmt/format.h>

namespace corvel::keys {

namespace {

base::Error derError(std::string_view what) { return base::Error(fmt::format("der: {}", what)); }

// Object identifier contents: at least one byte, every sub-identifier in
// minimal base-128 form and finished.
base::Status checkObjectIdentifier(std::string_view contents) {
  if (contents.empty()) return base::fail(derError("empty object identifier"));
  bool atStart = true;
  for (unsigned char b : contents) {
    // The high bit of a byte says that the sub-identifier goes on, so a first byte of 0x80 would
    // be a leading zero digit. In 0x86 0x48, the first byte clears atStart and the second ends the
    // sub-identifier and sets it again.
    if (atStart && b == 0x80) return base::fail(derError("object identifier not minimally encoded"));
    atStart = (b & 0x80) == 0;
  }
  if (!atStart) return base::fail(derError("truncated object identifier"));
  return base::ok();
}

}  // namespace

base::Result<DerElement> DerReader::readAny() {
  if (rest_.size() < 2) return base::fail(derError("truncated element"));
  auto tag = static_cast<std::uint8_t>(rest_[0]);
  // Low five bits all set announce a tag number in the bytes that follow.
  if ((tag & 0x1f) == 0x1f) return base::fail(derError("multi-byte tags are not supported"));
  auto first = static_cast<unsigned char>(rest_[1]);
  size_t offset = 2;
  size_t length = 0;
  if (first < 0x80) {
    length = first;
  } else {
    // Long form: the low seven bits count the length bytes. 0x82 0x01 0x00 gives count 2, length
    // 256 and contents starting at offset 4. The cap of four keeps the length within 32 bits.
    size_t count = first & 0x7f;
    if (count == 0) return base::fail(derError("indefinite length"));
    if (count > 4) return base::fail(derError("length too large"));
    if (rest_.size() < offset + count) return base::fail(derError("truncated length"));
    for (size_t i = 0; i < count; ++i) length = length << 8 | static_cast<unsigned char>(rest_[offset + i]);
    offset += count;
    // DER demands the shortest form: 0x81 0x7f is refused because 0x7f alone says the same.
    if (static_cast<unsigned char>(rest_[2]) == 0 || length < 0x80) {
      return base::fail(derError("length not minimally encoded"));
    }
  }
  // The size is at least offset by now, so the subtraction cannot wrap, whereas adding a large
  // length to offset could on a 32-bit size_t.
  if (rest_.size() - offset < length) return base::fail(derError("data truncated"));
  DerElement element{tag, rest_.substr(offset, length)};
  rest_.remove_prefix(offset + length);
  return element;
}

base::Result<DerElement> DerReader::read(std::uint8_t tag) {
  // An empty reader has no tag to compare and goes on to readAny, which reports the truncation. A
  // wrong tag fails before anything is consumed.
  if (!rest_.empty() && static_cast<std::uint8_t>(rest_[0]) != tag) {
    return base::fail(derError(
        fmt::format("expected tag 0x{:02x}, found 0x{:02x}", tag, static_cast<unsigned char>(rest_[0]))));
  }
  return readAny();
}

base::Result<std::string> subjectPublicKeyBytes(std::string_view der) {
  DerReader outer(der);
  auto info = outer.read(kDerSequence);
  if (!info) return base::fail(info.error());

  DerReader fields(info->contents);
  auto algorithm = fields.read(kDerSequence);
  if (!algorithm) return base::fail(algorithm.error());
  DerReader algorithmFields(algorithm->contents);
  auto oid = algorithmFields.read(kDerObjectIdentifier);
  if (!oid) return base::fail(oid.error());
  if (auto checked = checkObjectIdentifier(oid->contents); !checked) return base::fail(checked.error());
  // Parameters may be absent or be a single element of any tag.
  if (!algorithmFields.empty()) {
    if (auto parameters = algorithmFields.readAny(); !parameters) return base::fail(parameters.error());
  }
  if (!algorithmFields.empty()) return base::fail(derError("trailing data in algorithm identifier"));

  auto key = fields.read(kDerBitString);
  if (!key) return base::fail(key.error());
  if (!fields.empty()) return base::fail(derError("trailing data in public key info"));

  std::string_view bits = key->contents;
  if (bits.empty()) return base::fail(derError("empty bit string"));
  // The first byte of a bit string counts the unused bits of its last byte, hence at most 7, and 0
  // when no data follows. A lone 0x00 passes and gives an empty key, which parseSecp256k1Point
  // refuses.
  auto unused = static_cast<unsigned char>(bits[0]);
  if (unused > 7 || (bits.size() == 1 && unused != 0))
    return base::fail(derError("invalid bit string padding"));
  return std::string(bits.substr(1));
}

}  // namespace corvel::keys
