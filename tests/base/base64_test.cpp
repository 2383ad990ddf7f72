#include "base/base64.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Base64Test, encodesTheRfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(encodeBase64(plain), encoded);
    Result<std::string> back = decodeBase64(encoded);
    ASSERT_TRUE(back) << encoded;
    EXPECT_EQ(*back, plain);
  }
}

TEST(Base64Test, alphabetsAndPaddingDiffer) {
  std::string bytes("\xfb\xff\xbf\x00", 4);
  EXPECT_EQ(encodeBase64(bytes, Base64::kStd), "+/+/AA==");
  EXPECT_EQ(encodeBase64(bytes, Base64::kUrl), "-_-_AA==");
  EXPECT_EQ(encodeBase64(bytes, Base64::kRawStd), "+/+/AA");
  EXPECT_EQ(encodeBase64(bytes, Base64::kRawUrl), "-_-_AA");
  for (Base64 e : {Base64::kStd, Base64::kUrl, Base64::kRawStd, Base64::kRawUrl}) {
    Result<std::string> back = decodeBase64(encodeBase64(bytes, e), e);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, bytes);
  }
  // A token and channel id as a bearer credential.
  EXPECT_EQ(encodeBase64("tok:en:UC123"), "dG9rOmVuOlVDMTIz");
  // 16 random bytes make a 22-character URL-safe session id.
  std::vector<std::uint8_t> sixteen(16, 0xff);
  EXPECT_EQ(encodeBase64(sixteen, Base64::kRawUrl), "_____________________w");
}

TEST(Base64Test, decodingRefusesWhatNoEncoderWrites) {
  const std::pair<std::string, Base64> cases[] = {
      {"Zm9", Base64::kStd},        // length not a multiple of 4
      {"Zm9v\n", Base64::kStd},     // line break
      {"Zm=v", Base64::kStd},       // padding inside
      {"Z===", Base64::kStd},       // too much padding
      {"====", Base64::kStd},       //
      {"Zm8=", Base64::kRawStd},    // padding in a raw encoding
      {"Zm9vY", Base64::kRawStd},   // one character left over
      {"-_-_AA==", Base64::kStd},   // URL alphabet given to the standard one
      {"+/+/AA==", Base64::kUrl},   // and the other way round
      {"Zm9v Zm9v", Base64::kStd},  // space
  };
  for (const auto& [text, encoding] : cases) {
    Result<std::string> r = decodeBase64(text, encoding);
    ASSERT_FALSE(r) << text;
    EXPECT_TRUE(r.error().text().starts_with("illegal base64 data at input byte ")) << r.error().text();
  }
  EXPECT_EQ(decodeBase64("Zm=v").error().text(), "illegal base64 data at input byte 2");
}

}  // namespace
}  // namespace base
