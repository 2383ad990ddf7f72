/*
 * Reduces the accepted key encodings to one 65-byte uncompressed point. GetPublicKeyFromBytes
 * picks the form by size, unwraps DER where needed and hands the point to parseSecp256k1Point,
 * which runs checkForm before OpenSSL decodes the coordinates. The constructor of PublicKey that
 * takes bytes is private to that function, so outside code gets a key only through these checks.
 */
#include "corvel/schema/keys/public_key.h"

#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <memory>

#include "corvel/schema/keys/der_reader.h"

namespace corvel::keys {

namespace {

// One format byte and a 32-byte x; the uncompressed size adds a 32-byte y.
constexpr size_t kCompressedSize = 33;
constexpr size_t kUncompressedSize = 65;

// These deleters free the OpenSSL objects on each early return of parseSecp256k1Point.
struct GroupFree {
  void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct PointFree {
  void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

base::Error keyError(std::string_view what) {
  return base::Error(fmt::format("invalid secp256k1 public key: {}", what));
}

// Looks at size and format byte, leaving the coordinates to OpenSSL. The one-byte encoding of the
// point at infinity, which OpenSSL can decode, is stopped here by its size.
base::Status checkForm(std::string_view sec1) {
  if (sec1.empty()) return base::fail(keyError("no bytes"));
  auto format = static_cast<unsigned char>(sec1[0]);
  switch (sec1.size()) {
    case kCompressedSize:
      if (format == 0x02 || format == 0x03) return base::ok();
      break;
    case kUncompressedSize:
      if (format == 0x04) return base::ok();
      // y is big-endian, so its lowest bit sits in the last byte: 0x06 needs an even last byte,
      // 0x07 an odd one.
      if (format == 0x06 || format == 0x07) {
        // Hybrid form: the format byte repeats the parity of y.
        if ((format & 1) != (static_cast<unsigned char>(sec1.back()) & 1)) {
          return base::fail(keyError("hybrid format byte does not match the parity of y"));
        }
        return base::ok();
      }
      break;
    default:
      return base::fail(keyError(fmt::format("{} bytes is no point encoding", sec1.size())));
  }
  return base::fail(keyError(fmt::format("format byte 0x{:02x} does not fit {} bytes", format, sec1.size())));
}

}  // namespace

base::Result<PublicKey> parseSecp256k1Point(std::string_view sec1) {
  if (auto form = checkForm(sec1); !form) return base::fail(form.error());

  std::unique_ptr<EC_GROUP, GroupFree> group(EC_GROUP_new_by_curve_name(NID_secp256k1));
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
  if (!group || !ctx) return base::fail(keyError("out of memory"));
  std::unique_ptr<EC_POINT, PointFree> point(EC_POINT_new(group.get()));
  if (!point) return base::fail(keyError("out of memory"));

  // OpenSSL rejects coordinates at or above the field prime, points off the
  // curve and compressed x values without a square root.
  const auto* data = reinterpret_cast<const unsigned char*>(sec1.data());
  // Comparing with 1 also refuses the -1 by which the curve check reports an internal error.
  if (EC_POINT_oct2point(group.get(), point.get(), data, sec1.size(), ctx.get()) != 1 ||
      EC_POINT_is_on_curve(group.get(), point.get(), ctx.get()) != 1) {
    return base::fail(keyError("not a point on the curve"));
  }

  std::string uncompressed(kUncompressedSize, '\0');
  // Writing every point in the same form makes keys comparable: compressed and hybrid input of one
  // point end as equal bytes.
  size_t written = EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED,
                                      reinterpret_cast<unsigned char*>(uncompressed.data()),
                                      uncompressed.size(), ctx.get());
  if (written != kUncompressedSize) return base::fail(keyError("not a point on the curve"));
  return PublicKey(std::move(uncompressed));
}

base::Result<PublicKey> GetPublicKeyFromBytes(std::string_view bytes) {
  // Size alone decides. A bare 65-byte point goes to the DER reader and fails there, since 0x04 is
  // not the SEQUENCE tag 0x30; the same bytes inside a bit string are accepted.
  if (bytes.size() == kCompressedSize) return parseSecp256k1Point(bytes);
  auto point = subjectPublicKeyBytes(bytes);
  if (!point) return base::fail(point.error());
  return parseSecp256k1Point(*point);
}

}  // namespace corvel::keys
