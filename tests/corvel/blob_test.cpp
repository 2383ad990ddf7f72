/*
 * Checks AES-CBC decryption of a blob and the removal of its PKCS#7 padding. The tests encrypt
 * with OpenSSL's own padding switched off, so they can write correct or broken padding bytes by
 * hand. Other cases cover argument checks, the unpadding function by itself and the size limits.
 */
#include "corvel/stream/blob.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

#include "corvel/errors/errors.h"

namespace corvel::stream {
namespace {

// AES-CBC without padding of its own: the test decides every plaintext byte.
std::string encryptRaw(std::string_view key, std::string_view iv, std::string_view plain) {
  // Sizes other than 16 and 24 fall through to AES-256, which reads 32 key bytes, so callers must
  // pass 16, 24 or 32.
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_cbc()
                             : key.size() == 24 ? EVP_aes_192_cbc()
                                                : EVP_aes_256_cbc();
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     reinterpret_cast<const unsigned char*>(iv.data()));
  // With padding off, the plaintext must be a multiple of 16 bytes. The output then has the same
  // length, and the update call writes all of it.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  std::string out(plain.size(), '\0');
  int n = 0;
  EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                    reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  return out;
}

const std::string kKey(16, '\x11');
const std::string kIV(16, '\x22');

TEST(BlobTest, fullPaddingBlockIsRemoved) {
  // Data that already fills its blocks gets a whole extra block of padding, sixteen bytes of value
  // 16, and all of it has to go.
  std::string plain = std::string(16, 'a') + std::string(16, '\x10');
  auto text = Blob(encryptRaw(kKey, kIV, plain)).Plaintext(kKey, kIV);
  ASSERT_TRUE(text.has_value()) << text.error().text();
  EXPECT_EQ(*text, std::string(16, 'a'));
}

TEST(BlobTest, everyKeySizeDecrypts) {
  for (size_t keySize : {16u, 24u, 32u}) {
    std::string key(keySize, '\x5a');
    // 11 bytes of text plus five bytes of value 5 make one block.
    std::string plain = "hello world" + std::string(5, '\x05');
    auto text = Blob(encryptRaw(key, kIV, plain)).Plaintext(key, kIV);
    ASSERT_TRUE(text.has_value()) << keySize;
    EXPECT_EQ(*text, "hello world");
  }
}

TEST(BlobTest, paddingBytesThatDifferFail) {
  std::string plain = std::string(31, 'b') + "\x14";  // claims 20 bytes of padding
  auto text = Blob(encryptRaw(kKey, kIV, plain)).Plaintext(kKey, kIV);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().text(), "invalid padding");
  EXPECT_TRUE(errors::hasForm(text.error()));
}

TEST(BlobTest, badArgumentsFailBeforeDecrypting) {
  struct Case {
    std::string key, iv, blob, text;
  };
  // Each row spoils one argument: a 12-byte IV, a 20-byte key, a length that is no multiple of 16,
  // and an empty blob.
  std::vector<Case> cases = {
      {kKey, std::string(12, '\0'), std::string(32, '\0'), "IV length must equal to block size"},
      {std::string(20, '\0'), kIV, std::string(32, '\0'), "invalid AES key size 20"},
      {kKey, kIV, std::string(33, '\0'), "invalid data length 33"},
      {kKey, kIV, "", "invalid data length 0"},
  };
  for (const Case& c : cases) {
    auto text = Blob(c.blob).Plaintext(c.key, c.iv);
    ASSERT_FALSE(text.has_value()) << c.text;
    EXPECT_EQ(text.error().text(), c.text);
  }
}

TEST(BlobTest, unpadLeavesDataWithZeroLastByteAlone) {
  // Zero is no valid padding length, so the 16 bytes come back whole instead of failing.
  std::string data = std::string(15, 'c') + '\0';
  EXPECT_EQ(pkcs7Unpad(data).value(), data);
  // Three bytes cannot hold the four bytes of padding they claim.
  auto tooLong = pkcs7Unpad(std::string(3, '\x04'));
  ASSERT_FALSE(tooLong.has_value());
  EXPECT_EQ(tooLong.error().text(), "invalid padding");
}

TEST(BlobTest, sizeLimitsAndFixedErrors) {
  // One byte below the blob limit, because padding adds at least one byte: 2097151 + 1 = 2097152.
  EXPECT_EQ(kMaxBlobPlaintextSize, 2097151u);
  EXPECT_EQ(ErrBlobTooBig.text(), "blob must be at most 2097152 bytes");
  EXPECT_EQ(ErrBlobEmpty.text(), "blob is empty");
}

}  // namespace
}  // namespace corvel::stream
