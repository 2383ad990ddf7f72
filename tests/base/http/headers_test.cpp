/*
 * Checks the header list's case-insensitive lookup, replacement and removal, and the order its
 * fields keep through them.
 */
#include "base/http/headers.h"

#include <gtest/gtest.h>

namespace http {
namespace {

TEST(HeadersTest, lookupIgnoresCaseAndKeepsRepeatedFieldsInOrder) {
  Headers headers{{"Set-Cookie", "a=1"}, {"Content-Type", "text/html"}, {"set-cookie", "b=2"}};

  EXPECT_EQ(headers.get("SET-COOKIE"), "a=1");
  EXPECT_EQ(headers.values("Set-Cookie"), (std::vector<std::string_view>{"a=1", "b=2"}));
  EXPECT_TRUE(headers.contains("content-TYPE"));
  EXPECT_EQ(headers.get("Content-Length"), std::nullopt);
}

TEST(HeadersTest, setReplacesEveryFieldOfTheNameInPlaceOfTheFirst) {
  // Accept stands at 0 and 2 around X-One: set() overwrites the value at 0, keeps that field's
  // spelling and drops the one at 2, while the absent Authorization goes to the end, which leaves
  // three fields.
  Headers headers{{"Accept", "a"}, {"X-One", "1"}, {"accept", "b"}};

  headers.set("ACCEPT", "application/json");
  headers.set("Authorization", "Bearer x");

  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers.fields()[0].name, "Accept");
  EXPECT_EQ(headers.fields()[0].value, "application/json");
  EXPECT_EQ(headers.fields()[1].name, "X-One");
  EXPECT_EQ(headers.fields()[2].name, "Authorization");

  headers.remove("x-one");
  EXPECT_FALSE(headers.contains("X-One"));
  EXPECT_EQ(headers.size(), 2u);
}

}  // namespace
}  // namespace http
