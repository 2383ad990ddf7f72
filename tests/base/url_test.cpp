/*
 * Checks how an address is split into its parts, which parts are decoded, and which texts are
 * refused. Path and fragment are decoded once, while the raw path and query are kept so that the
 * address can be written back as it came.
 */
#include "base/url.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(UrlTest, splitsAnAddressAndDecodesPathAndFragmentOnce) {
  auto url = parseUrl("Zentri://user@ZentriSync:9/channel%2Dauth/a%2541?status_token=a+b%26c&x#p%20q");
  ASSERT_TRUE(url) << url.error().text();
  EXPECT_EQ(url->scheme, "Zentri");
  EXPECT_TRUE(url->hasAuthority);
  EXPECT_EQ(url->userinfo, "user");
  EXPECT_EQ(url->host, "ZentriSync:9");
  // %2D becomes "-", and %2541 becomes "%41". A second decoding would wrongly turn that into "A".
  EXPECT_EQ(url->path, "/channel-auth/a%41");
  EXPECT_EQ(url->rawPath, "/channel%2Dauth/a%2541");
  EXPECT_EQ(url->rawQuery, "status_token=a+b%26c&x");
  EXPECT_EQ(url->fragment, "p q");
  EXPECT_EQ(url->query(), (FormValues{{"status_token", "a b&c"}, {"x", ""}}));
  EXPECT_EQ(url->toStringWithoutUserinfo(),
            "Zentri://ZentriSync:9/channel%2Dauth/a%2541?status_token=a+b%26c&x#p%20q");
}

TEST(UrlTest, addressWithoutAuthorityIsOpaque) {
  auto url = parseUrl("zentri:token/abc?x=1");
  ASSERT_TRUE(url);
  EXPECT_FALSE(url->hasAuthority);
  EXPECT_EQ(url->opaque, "token/abc");
  EXPECT_EQ(url->path, "");
}

TEST(UrlTest, queryPairsThatDoNotDecodeAreLeftOut) {
  auto url = parseUrl("zentri://h/p?a=1;b=2&c=%zz&d=4&&e");
  ASSERT_TRUE(url);
  // The semicolon spoils the whole piece "a=1;b=2", so neither a nor b appears; the broken escape
  // removes c.
  EXPECT_EQ(url->query(), (FormValues{{"d", "4"}, {"e", ""}}));
}

TEST(UrlTest, addressesThatCouldBeMisreadAreRefusedWithoutBeingQuoted) {
  for (std::string_view text :
       {"zentri://token/ab\ncd", "zentri://token/a%zzsecret", "zentri://to ken/secret",
        "zentri://tok%41en/secret", "://token/secret", "zentri://token/x#%g1"}) {
    auto url = parseUrl(text);
    ASSERT_FALSE(url) << text;
    // An address can carry a token, so the error text must not repeat it.
    EXPECT_EQ(url.error().text().find("secret"), std::string::npos) << url.error().text();
  }
}

}  // namespace
}  // namespace base
