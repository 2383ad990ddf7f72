/*
 * Checks how the size of a stream is worked out without downloading all of it. The claim holds the
 * hash of a descriptor; that descriptor is fetched from the blob store and lists the content
 * blobs, of which the last is fetched and decrypted to learn its plaintext length. The earlier
 * ones are counted as full. A local HTTP fake plays the store, serving each blob under its hex
 * hash, and also stalls on demand so that time-outs and cancellation can be tested.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

#include "base/hex.h"
#include "corvel/jsonrpc/claim.h"
#include "fakes/http_fake.h"

namespace corvel::jsonrpc {
namespace {

// AES-256 in CBC mode needs exactly 32 key bytes and a 16-byte IV. encryptPadded and descriptor
// must use the same pair, or the blobs would not decrypt with what the descriptor says.
const std::string kKey(32, '\x42');
const std::string kIV(16, '\x24');

std::string encryptPadded(std::string_view plain) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                     reinterpret_cast<const unsigned char*>(kKey.data()),
                     reinterpret_cast<const unsigned char*>(kIV.data()));
  // Padding adds 1 to 16 bytes, so this is enough room: 1000 bytes become 1008, and 4 become 16.
  std::string out(plain.size() + 16, '\0');
  int n = 0;
  int last = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  EVP_EncryptUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                    static_cast<int>(plain.size()));
  // Writes the padded last block right behind the n bytes already produced. For "tiny" n is 0 and
  // all 16 bytes come from here.
  EVP_EncryptFinal_ex(ctx.get(), o + n, &last);
  out.resize(static_cast<size_t>(n + last));
  return out;
}

// A descriptor of `contentBlobs` blobs with hashes "b0", "b1", ... (in hex:
// 6230, 6231, ...) and the terminator.
std::string descriptor(int contentBlobs) {
  base::Json blobs = base::Json::array();
  for (int i = 0; i < contentBlobs; ++i) {
    // This is the encrypted size of a full blob. The last content blob is listed with it too,
    // however short the body served for it.
    blobs.push_back({{"length", 2097152},
                     {"blob_num", i},
                     {"blob_hash", base::encodeHex("b" + std::to_string(i))},
                     {"iv", base::encodeHex(kIV)}});
  }
  // The terminator has length 0 and no blob_hash. With contentBlobs at 0 it is the sole entry.
  blobs.push_back({{"length", 0}, {"blob_num", contentBlobs}, {"iv", base::encodeHex(kIV)}});
  return base::Json{{"stream_name", "61"},         {"blobs", blobs},
                    {"stream_type", "sd"},         {"key", base::encodeHex(kKey)},
                    {"suggested_file_name", "61"}, {"stream_hash", "00"}}
      .dump();
}

fakes::Reply body(std::string text) {
  fakes::Reply reply;
  reply.body = std::move(text);
  return reply;
}

class StreamSizeTest : public ::testing::Test {
 protected:
  StreamSizeTest() {
    // The claim stores the hash as raw bytes, and the request path has it in hex: /blob/abcd.
    claim_.Value.mutable_stream()->mutable_source()->set_sd_hash("\xab\xcd");
    store_.baseAddress = blobs_.url("/blob/");
  }

  base::Result<std::uint64_t> size() const {
    return claim_.GetStreamSizeByMagic(base::Context::background(), http::Client(), store_);
  }

  fakes::HttpFake blobs_;
  Claim claim_;
  BlobStoreSettings store_;
};

// Padding takes at least one byte, so a full blob of 2097152 bytes holds at most 2097151 of
// plaintext. With four blobs that makes 3 * 2097151 + 1000 = 6292453. The two requests are the
// descriptor and "b3" (6233); the three blobs before it are not fetched.
TEST_F(StreamSizeTest, fullBlobsCountAsTheLargestPlaintext) {
  blobs_.on("GET", "/blob/abcd", body(descriptor(4)));
  blobs_.on("GET", "/blob/6233", body(encryptPadded(std::string(1000, 'x'))));
  auto bytes = size();
  ASSERT_TRUE(bytes.has_value()) << bytes.error().text();
  EXPECT_EQ(*bytes, 3u * 2097151u + 1000u);
  EXPECT_EQ(blobs_.requestCount(), 2u);
}

TEST_F(StreamSizeTest, singleContentBlobIsItsPlaintext) {
  blobs_.on("GET", "/blob/abcd", body(descriptor(1)));
  blobs_.on("GET", "/blob/6230", body(encryptPadded("tiny")));
  EXPECT_EQ(size().value(), 4u);
}

// Registering /blob/abcd again replaces its earlier reply, so the steps run in order on one
// fixture. The channel claim fails without any blob being set up.
TEST_F(StreamSizeTest, failuresAreReported) {
  Claim channel;
  channel.Value.mutable_channel();
  EXPECT_EQ(channel.GetStreamSizeByMagic(base::Context::background(), http::Client(), store_).error().text(),
            "this claim is not a stream");

  blobs_.on("GET", "/blob/abcd", body(descriptor(0)));
  EXPECT_EQ(size().error().text(), "stream descriptor lists no content blob");

  blobs_.on("GET", "/blob/abcd", body("not json"));
  EXPECT_FALSE(size().has_value());

  blobs_.on("GET", "/blob/abcd", body(descriptor(1)));
  // 17 bytes are not a whole number of 16-byte cipher blocks.
  blobs_.on("GET", "/blob/6230", body(std::string(17, 'z')));
  EXPECT_EQ(size().error().text(), "invalid data length 17");
}

// The store accepts the request but sends no response head, so the 100 ms limit in the settings is
// what ends the call.
TEST_F(StreamSizeTest, stalledStoreEndsWithTheTimeOut) {
  fakes::Reply stalled;
  stalled.ending = fakes::Reply::Ending::stallBeforeHead;
  blobs_.on("GET", "/blob/abcd", stalled);
  store_.timeout = std::chrono::milliseconds(100);
  auto bytes = size();
  ASSERT_FALSE(bytes.has_value());
  EXPECT_TRUE(base::is(bytes.error(), base::ErrDeadlineExceeded)) << bytes.error().text();
}

TEST_F(StreamSizeTest, cancelledCallerEndsTheFetch) {
  fakes::Reply stalled;
  stalled.ending = fakes::Reply::Ending::stallBeforeHead;
  blobs_.on("GET", "/blob/abcd", stalled);
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  // The context is cancelled before the call starts. The error must be the cancellation and not
  // the deadline, so that callers can tell the two apart.
  cancel();
  auto bytes = claim_.GetStreamSizeByMagic(ctx, http::Client(), store_);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_TRUE(base::is(bytes.error(), base::ErrCanceled)) << bytes.error().text();
}

}  // namespace
}  // namespace corvel::jsonrpc
