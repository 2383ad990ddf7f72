/*
 * Decrypts a blob held in memory. The key length picks the AES variant, OpenSSL decrypts the
 * blocks in CBC mode, and the padding is removed as a separate step. OpenSSL's own padding
 * handling is switched off, which leaves pkcs7Unpad to decide what is valid. Blob::Plaintext
 * checks the sizes before it calls decryptCbc, which does not check them itself.
 */
#include "corvel/stream/blob.h"

#include <openssl/evp.h>

#include <memory>

#include "corvel/errors/errors.h"

namespace corvel::stream {

namespace {

constexpr size_t kBlockSize = 16;

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

const EVP_CIPHER* cbcCipherFor(size_t keySize) {
  switch (keySize) {
    case 16:
      return EVP_aes_128_cbc();
    case 24:
      return EVP_aes_192_cbc();
    case 32:
      return EVP_aes_256_cbc();
    default:
      return nullptr;
  }
}

base::Result<std::string> decryptCbc(const EVP_CIPHER* cipher, std::string_view key, std::string_view iv,
                                     std::string_view data) {
  // The smart pointer frees the context on every return path, including the failures below.
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, k, v) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    return base::fail(errors::Err("cannot set up AES decryption"));
  }
  // With padding off, decryption never writes more bytes than it reads, so a buffer of the input's
  // size is enough.
  std::string out(data.size(), '\0');
  int written = 0;
  int finished = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_DecryptUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), o + written, &finished) != 1) {
    return base::fail(errors::Err("AES decryption failed"));
  }
  out.resize(static_cast<size_t>(written + finished));
  return out;
}

}  // namespace

base::Result<std::string> pkcs7Unpad(std::string data) {
  if (data.empty()) return data;
  auto n = static_cast<unsigned char>(data.back());
  // Besides refusing bad data, this keeps data.size() - n from wrapping around below zero in the
  // loop and the resize.
  if (n > data.size()) return base::fail(errors::Err("invalid padding"));
  for (size_t i = data.size() - n; i < data.size(); ++i) {
    if (static_cast<unsigned char>(data[i]) != n) return base::fail(errors::Err("invalid padding"));
  }
  // Sixteen bytes ending in four bytes of value 4 become 12 bytes, and a block made up of sixteen
  // bytes of value 16 becomes empty text.
  data.resize(data.size() - n);
  return data;
}

base::Result<std::string> Blob::Plaintext(std::string_view key, std::string_view iv) const {
  const EVP_CIPHER* cipher = cbcCipherFor(key.size());
  if (cipher == nullptr) return base::fail(errors::Err("invalid AES key size {}", key.size()));
  if (iv.size() != kBlockSize) return base::fail(errors::Err("IV length must equal to block size"));
  // CBC works on whole blocks, so 32 bytes are accepted and 33 are not. Even an empty plaintext
  // pads to one block, so an empty blob is refused too.
  if (bytes_.empty() || bytes_.size() % kBlockSize != 0) {
    return base::fail(errors::Err("invalid data length {}", bytes_.size()));
  }
  auto decrypted = decryptCbc(cipher, key, iv, bytes_);
  if (!decrypted) return decrypted;
  return pkcs7Unpad(std::move(*decrypted));
}

}  // namespace corvel::stream
