/*
 * Checks form encoding and percent-escaping in both directions. Encoding sorts the pairs by key
 * and escapes both halves; decoding splits and unescapes them again, refusing semicolons and
 * broken escapes. The remaining tests compare the escape rules for queries, whole paths and single
 * path segments.
 */
#include "base/url_encoding.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(UrlEncodingTest, formBodySortsKeysInByteOrderAndKeepsValueOrder) {
  FormValues values = {
      {"limit", "14999"},
      {"channel_youtube_id", "UCabc"},
      {"access_token", "tok"},
  };
  EXPECT_EQ(encodeForm(values), "access_token=tok&channel_youtube_id=UCabc&limit=14999");
  // A key given twice keeps both values in the order given; upper case sorts
  // before lower case, "_" between them.
  FormValues repeated = {{"b", "2"}, {"a", "x"}, {"b", "1"}, {"B", "up"}, {"a_", "u"}};
  // The sort has to be stable: "b" keeps 2 before 1. A key also sorts before a longer one that
  // starts with it, so "a" precedes "a_".
  EXPECT_EQ(encodeForm(repeated), "B=up&a=x&a_=u&b=2&b=1");
  EXPECT_EQ(encodeForm({}), "");
}

TEST(UrlEncodingTest, formValuesAreQueryEscaped) {
  FormValues values = {{"return_url", "zentri://zentrisync/channel-auth/ab_-Z"},
                       {"title", "Tom & Jerry = 100% fun?"},
                       {"k y", "a+b ~.*'()"},
                       {"utf8", "\xc3\xa9"}};
  EXPECT_EQ(encodeForm(values),
            "k+y=a%2Bb+~.%2A%27%28%29&return_url=zentri%3A%2F%2Fzentrisync%2Fchannel-auth%2Fab_-Z&"
            "title=Tom+%26+Jerry+%3D+100%25+fun%3F&utf8=%C3%A9");
}

TEST(UrlEncodingTest, decodeFormReadsWhatEncodeFormWrites) {
  // The keys are already in sorted order; otherwise the decoded list could not equal the input.
  FormValues values = {{"a", ""}, {"a", "x y"}, {"b&c", "1=2"}, {"d", "%+"}};
  Result<FormValues> back = decodeForm(encodeForm(values));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, values);
  // Empty pieces between separators are skipped, a missing "=" means an empty value, and an empty
  // key is kept.
  Result<FormValues> loose = decodeForm("x&&y=&=z");
  ASSERT_TRUE(loose);
  EXPECT_EQ(*loose, (FormValues{{"x", ""}, {"y", ""}, {"", "z"}}));
  EXPECT_EQ(decodeForm("a=1;b=2").error().text(), "invalid semicolon separator in query");
  EXPECT_EQ(decodeForm("a=%zz").error().text(), "invalid URL escape \"%zz\"");
  EXPECT_EQ(decodeForm("a=%4").error().text(), "invalid URL escape \"%4\"");
}

TEST(UrlEncodingTest, eachPartKeepsItsOwnCharacters) {
  std::string text = "a b/c;d,e?f:g@h&i=j+k$l#m%n~o\xc3\xa9";
  EXPECT_EQ(escapeQuery(text), "a+b%2Fc%3Bd%2Ce%3Ff%3Ag%40h%26i%3Dj%2Bk%24l%23m%25n~o%C3%A9");
  // A segment escapes "/", ";" and "," while a whole path keeps them. "?", "#" and "%" are escaped
  // in both.
  EXPECT_EQ(escapePathSegment(text), "a%20b%2Fc%3Bd%2Ce%3Ff:g@h&i=j+k$l%23m%25n~o%C3%A9");
  EXPECT_EQ(escapePath(text), "a%20b/c;d,e%3Ff:g@h&i=j+k$l%23m%25n~o%C3%A9");
  EXPECT_EQ(escapePath("/C:/Users/me/My Videos/#1?.mp4"), "/C:/Users/me/My%20Videos/%231%3F.mp4");
  EXPECT_EQ(escapePathSegment("UC../../x"), "UC..%2F..%2Fx");
}

TEST(UrlEncodingTest, unescapingTreatsPlusAsSpaceOnlyInQueries) {
  EXPECT_EQ(*unescapeQuery("a+b%20c%2Bd"), "a b c+d");
  EXPECT_EQ(*unescapePath("a+b%20c%2Fd"), "a+b c/d");
  // Decoding happens once: %25 becomes "%", and the "25" after it stays plain text.
  EXPECT_EQ(*unescapePath("%2525"), "%25");
  // The last byte is not valid UTF-8, so the round trip has to work on bytes.
  std::string text = "x y/?&=+%\xff";
  EXPECT_EQ(*unescapeQuery(escapeQuery(text)), text);
  EXPECT_EQ(*unescapePath(escapePathSegment(text)), text);
  EXPECT_EQ(*unescapePath(escapePath(text)), text);
  EXPECT_EQ(unescapePath("100%").error().text(), "invalid URL escape \"%\"");
  EXPECT_EQ(unescapeQuery("%g1").error().text(), "invalid URL escape \"%g1\"");
}

}  // namespace
}  // namespace base
