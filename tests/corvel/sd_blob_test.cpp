/*
 * Checks reading a stream descriptor into SDBlob and its list of BlobInfo, and the JSON and hash
 * that BlobInfo produces. In JSON the names, keys, hashes and IVs are hex, while the members hold
 * raw bytes, so expected values are written as bytes or encoded back before comparison. The sha384
 * helper computes reference digests with OpenSSL, independently of BlobInfo::Hash.
 */
#include "corvel/stream/sd_blob.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "base/hex.h"
#include "corvel/stream/blob_info.h"

namespace corvel::stream {
namespace {

std::string sha384(std::string_view text) {
  std::string digest(48, '\0');
  unsigned size = 0;
  EVP_Digest(text.data(), text.size(), reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_sha384(),
             nullptr);
  return digest;
}

constexpr std::string_view kDescriptor = R"({
  "stream_name": "6d792066696c65",
  "blobs": [
    {"length": 2097152, "blob_num": 0, "blob_hash": "aabb", "iv": "00112233445566778899aabbccddeeff"},
    {"length": 0, "blob_num": 1, "iv": "ffeeddccbbaa99887766554433221100"}
  ],
  "stream_type": "sd",
  "key": "0123456789abcdef0123456789abcdef",
  "suggested_file_name": "612e6d7034",
  "stream_hash": "c0ffee"
})";

TEST(SDBlobTest, decodesEveryMember) {
  SDBlob sd;
  ASSERT_TRUE(sd.UnmarshalJSON(kDescriptor).has_value());
  EXPECT_EQ(sd.StreamName, "my file");
  EXPECT_EQ(sd.SuggestedFileName, "a.mp4");
  EXPECT_EQ(sd.StreamType, "sd");
  EXPECT_EQ(base::encodeHex(sd.Key), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(sd.StreamHash, "\xc0\xff\xee");
  ASSERT_EQ(sd.BlobInfos.size(), 2u);
  EXPECT_EQ(sd.BlobInfos[0].Length, 2097152);
  EXPECT_EQ(sd.BlobInfos[0].BlobHash, "\xaa\xbb");
  EXPECT_EQ(sd.BlobInfos[1].BlobNum, 1);
  EXPECT_TRUE(sd.BlobInfos[1].BlobHash.empty());
  EXPECT_EQ(base::encodeHex(sd.BlobInfos[1].IV), "ffeeddccbbaa99887766554433221100");
}

TEST(SDBlobTest, keyThatIsNotHexFailsWithTheHexErrorAndKeepsEarlierMembers) {
  std::string json(kDescriptor);
  // The 32 key digits give way to four characters that are not all hex. StreamHash is expected to
  // be filled although stream_hash follows key in the text, so the order of the JSON does not
  // decide which members survive a failure.
  json.replace(json.find("0123456789abcdef0123456789abcdef"), 32, "xyz0");
  SDBlob sd;
  auto status = sd.UnmarshalJSON(json);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().text(), base::decodeHex("xyz0").error().text());
  EXPECT_EQ(sd.StreamName, "my file");
  EXPECT_EQ(sd.StreamHash, "\xc0\xff\xee");
  EXPECT_TRUE(sd.Key.empty());
}

TEST(SDBlobTest, malformedDescriptorsFail) {
  for (std::string_view json : {"", "[]", R"({"blobs": 3})", R"({"blobs": [{"length": "x"}]})"}) {
    SDBlob sd;
    EXPECT_FALSE(sd.UnmarshalJSON(json).has_value()) << json;
  }
}

TEST(BlobInfoTest, terminatorMarshalsWithoutHash) {
  // The initializers are length, number, hash and IV. The hash is left out of the output entirely,
  // not written as an empty string, and the comparison also fixes the key order and the absence of
  // spaces.
  BlobInfo terminator{0, 3, "", std::string(16, '\x01')};
  EXPECT_EQ(terminator.MarshalJSON(), R"({"length":0,"blob_num":3,"iv":"01010101010101010101010101010101"})");
  BlobInfo full{10, 0, "\xab", std::string(1, '\x02')};
  EXPECT_EQ(full.MarshalJSON(), R"({"length":10,"blob_num":0,"blob_hash":"ab","iv":"02"})");
}

TEST(BlobInfoTest, unmarshalRoundTripsMarshal) {
  BlobInfo original{123, 7, "\x01\x02\x03", std::string(16, '\x09')};
  BlobInfo read;
  ASSERT_TRUE(read.UnmarshalJSON(original.MarshalJSON()).has_value());
  EXPECT_EQ(read.Length, 123);
  EXPECT_EQ(read.BlobNum, 7);
  EXPECT_EQ(read.BlobHash, original.BlobHash);
  EXPECT_EQ(read.IV, original.IV);
}

TEST(BlobInfoTest, hashCoversHashOnlyForBlobsWithContent) {
  // A hash is given on purpose: with length 0 it must not enter the digest. The hashed text is
  // number, hex IV and length without separators, "201020".
  BlobInfo terminator{0, 2, "\xde\xad", "\x01\x02"};
  EXPECT_EQ(terminator.Hash().value(), sha384("2"
                                              "0102"
                                              "0"));
  // With a nonzero length the hex hash comes first, so the hashed text is "dead101025". The
  // numbers enter as decimal text, not as binary.
  BlobInfo content{5, 1, "\xde\xad", "\x01\x02"};
  EXPECT_EQ(content.Hash().value(), sha384("dead"
                                           "1"
                                           "0102"
                                           "5"));
}

}  // namespace
}  // namespace corvel::stream
