#include "vessor/auth/token.h"

#include <gtest/gtest.h>

namespace auth {
namespace {

TEST(UploadTokenTest, generateTokenIsPaddedStandardBase64OfTokenColonChannel) {
  struct Case {
    std::string token;
    std::string channel;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"acct-token", "UCabc123", "YWNjdC10b2tlbjpVQ2FiYzEyMw=="},
      {"abc", "d", "YWJjOmQ="},
      {"a", "b", "YTpi"},
      {"tok:en", "UCx", "dG9rOmVuOlVDeA=="},
  };
  for (const Case& c : cases) EXPECT_EQ(GenerateToken(c.token, c.channel), c.expected) << c.token;
}

TEST(UploadTokenTest, setTokenReplacesAnEarlierAuthorization) {
  http::Request request;
  request.headers.add("Authorization", "Basic old");
  request.headers.add("authorization", "Bearer older");
  SetToken(request, "YTpi");
  EXPECT_EQ(request.headers.values("Authorization"), std::vector<std::string_view>{"Bearer YTpi"});
}

}  // namespace
}  // namespace auth
