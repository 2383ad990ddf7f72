/*
 * Table tests for the rules that turn a raw deep link into its one canonical form or refuse it
 * with an exact text. Token import links and channel-auth callbacks have a normaliser each, and
 * the combined one tries the callback first and then the token. Further tests check that a
 * canonical link normalises to itself, that the token and session id can be taken out of a link,
 * and that the form meant for the log hides tokens.
 */
#include "desktopapp/deep_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace desktopapp {
namespace {

struct Case {
  std::string raw;
  std::string canonical;  // "" when the link is refused
  std::string error;      // the refusal's text
};

// Takes the normaliser as a function pointer so that both grammars share one loop. A case with the
// wrong outcome ends the table, since the result could not be read; a wrong text lets it continue.
void expectCases(const std::vector<Case>& cases, base::Result<std::string> (*normalize)(std::string_view)) {
  for (const Case& c : cases) {
    auto got = normalize(c.raw);
    // Some links are over 2,000 characters long, so failure output shows only the first 90.
    std::string shown = c.raw.substr(0, 90);
    if (c.canonical.empty()) {
      ASSERT_FALSE(got) << shown << " gave " << *got;
      EXPECT_EQ(got.error().text(), c.error) << shown;
    } else {
      ASSERT_TRUE(got) << shown << ": " << got.error().text();
      EXPECT_EQ(*got, c.canonical) << shown;
    }
  }
}

// Exactly 16 characters, the shortest length accepted; the callback table drops one to get a
// refused id of 15.
const std::string kSession16 = "AbCdEfGh_1234-xy";
const std::string kCallback = "zentri://zentrisync/channel-auth";

// Scheme and host are lower-cased while the token keeps its case, and query and fragment are
// dropped. A token may have 1,024 characters but not 1,025.
TEST(DeepLinkTest, tokenImportLinksFollowTheirGrammar) {
  // The prefix has 15 characters, so this link is exactly 2,048 long. It passes the limit on the
  // whole link and fails on its token of 2,033; with one more character the link limit is hit
  // first, which gives the other error.
  const std::string longest = "zentri://token/" + std::string(2048 - 15, 'a');
  // The token is decoded twice: %2541 becomes %41 and then A, while ab%2520cd ends up with a space
  // and is refused. A bad escape gives different errors by layer: a%zz already fails as a URL, but
  // a%25zz first becomes a%zz and fails in the second decoding.
  expectCases(
      {
          {"zentri://token/abc123", "zentri://token/abc123", ""},
          {"  ZENTRI://TOKEN/AbC123  ", "zentri://token/AbC123", ""},
          {"zentri://token/%22tok-1%22", "zentri://token/tok-1", ""},
          {"zentri://token/'%20tok-2%20'", "zentri://token/tok-2", ""},
          {"zentri://token/%2541", "zentri://token/A", ""},
          {"zentri://token/abc?utm=1#frag", "zentri://token/abc", ""},
          {"zentri://token/" + std::string(1024, 't'), "zentri://token/" + std::string(1024, 't'), ""},
          {"zentri://token/" + std::string(1025, 't'), "", "token is too long"},
          {longest, "", "token is too long"},
          {longest + "a", "", "deep-link URL too long"},
          {"zentri://token/abc/def", "", "token deep-link is missing token"},
          {"zentri://token/", "", "token deep-link is missing token"},
          {"zentri://token", "", "token deep-link is missing token"},
          {"zentri://token/%22%22", "", "token deep-link is missing token"},
          {"zentri://token/ab%2520cd", "", "token deep-link contains invalid characters"},
          {"zentri://token/ab%C3%A9", "", "token deep-link contains invalid characters"},
          {"zentri://token/a%253Fb", "", "token deep-link contains invalid characters"},
          {"zentri://token/a%25zz", "", "token deep-link contains invalid encoding"},
          {"zentri://token/a%zz", "", "invalid deep-link URL: invalid URL escape \"%zz\""},
          {"https://token/abc", "", "unsupported token deep-link scheme"},
          {"zentri://tokens/abc", "", "unsupported token deep-link host"},
          {"zentri:token/abc", "", "unsupported token deep-link host"},
          {"   ", "", "empty deep-link URL"},
      },
      normalizeTokenImportDeepLink);
}

TEST(DeepLinkTest, aTokenInLayersOfQuotesAndSpacesComesOutWholeAndItsLinkIsItsOwnCanonicalForm) {
  // Quotes and blanks are stripped in turn until neither is left. The second link decodes to a
  // quoted text with blanks inside, which hold another quoted text, and all four layers go. The
  // third has an opening quote without a partner, which is removed too.
  for (std::string raw :
       {"zentri://token/%20'tok-3'", "zentri://token/'%20%22tok-3%22%20'", "zentri://token/%20%20'tok-3"}) {
    auto link = normalizeTokenImportDeepLink(raw);
    ASSERT_TRUE(link) << raw << ": " << link.error().text();
    EXPECT_EQ(*link, "zentri://token/tok-3") << raw;
    // A refused second pass yields a text that cannot equal the link, so it shows up as a
    // mismatch.
    EXPECT_EQ(normalizeTokenImportDeepLink(*link).value_or(""), *link) << raw;
  }
}

// Only status_token and error_message survive, in that order of names: error_message first.
// Session ids of 15 or 129 characters are refused, as are a status_token of 513 and an
// error_message of 1,001.
TEST(DeepLinkTest, callbackLinksFollowTheirGrammar) {
  // The error text is picked in steps. A usable error_message wins; a blank one gives way to
  // error, so %20 with access_denied yields access_denied. A bare error=true says nothing itself,
  // so error_description is used if present, and otherwise the text authentication failed.
  expectCases(
      {
          {kCallback + "?status_token=st-1", kCallback + "?status_token=st-1", ""},
          {"ZENTRI://ZentriSync/channel-auth/" + kSession16 +
               "?utm=x&status_token=st-1&error_message=try+again",
           kCallback + "/" + kSession16 + "?error_message=try+again&status_token=st-1", ""},
          {kCallback + "/" + kSession16 + "?error=true",
           kCallback + "/" + kSession16 + "?error_message=authentication+failed", ""},
          {kCallback + "?error_description=denied&error=TRUE", kCallback + "?error_message=denied", ""},
          {kCallback + "?error_message=%20&error=access_denied", kCallback + "?error_message=access_denied",
           ""},
          {kCallback + "?status_token=a%2Fb%20c", kCallback + "?status_token=a%2Fb+c", ""},
          {kCallback + "?status_token=" + std::string(512, 's'),
           kCallback + "?status_token=" + std::string(512, 's'), ""},
          {kCallback + "/abcde?error=true", "", "invalid callback session id"},
          {kCallback + "/" + kSession16.substr(1) + "?error=true", "", "invalid callback session id"},
          {kCallback + "/" + std::string(129, 'a') + "?error=true", "", "invalid callback session id"},
          {kCallback + "/", "", "unsupported deep-link path"},
          {kCallback + "/" + kSession16 + "/more?error=true", "", "unsupported deep-link path"},
          {"zentri://zentrisync/other?error=true", "", "unsupported deep-link path"},
          {kCallback + "?utm=1", "", "deep-link callback has no status or error"},
          {kCallback + "?status_token=" + std::string(513, 's'), "", "status_token too long"},
          {kCallback + "?error_message=" + std::string(1001, 'e'), "", "error_message too long"},
          {"zentri://other/channel-auth?error=true", "", "unsupported deep-link host"},
          {"http://zentrisync/channel-auth?error=true", "", "unsupported deep-link scheme"},
          {kCallback + "?error=" + std::string(2049, 'e'), "", "deep-link URL too long"},
      },
      normalizeYouTubeAuthDeepLink);
}

TEST(DeepLinkTest, supportedLinksAreTriedAsCallbackThenTokenImport) {
  auto callback = normalizeSupportedDeepLink(kCallback + "?status_token=s");
  ASSERT_TRUE(callback);
  // The result is a pair: the canonical link first, and second the kind, which tells the caller
  // which grammar matched.
  EXPECT_EQ(callback->second, DeepLinkKind::channelAuthCallback);
  auto token = normalizeSupportedDeepLink("zentri://token/abc");
  ASSERT_TRUE(token);
  EXPECT_EQ(token->second, DeepLinkKind::tokenImport);
  for (std::string_view other :
       {"zentri://token/a b", "zentri://zentrisync/channel-auth", "https://zentri.tv"}) {
    auto refused = normalizeSupportedDeepLink(other);
    ASSERT_FALSE(refused) << other;
    // When both grammars refuse, one general text is returned and not the reason of either, even
    // for a link that is plainly a token link.
    EXPECT_EQ(refused.error().text(), "unsupported deep-link URL");
  }
}

TEST(DeepLinkTest, canonicalLinksNormaliseToThemselves) {
  // In the last link %2B stands for a plus sign. It must be escaped again in the canonical form,
  // because a second pass would read a bare plus as a space.
  for (std::string_view raw :
       {"ZENTRI://TOKEN/%2541bc", "zentri://token/%22x_y.z~1%22",
        "zentri://zentrisync/channel-auth/AbCdEfGh_1234-xy?error=true&status_token=a%2Bb"}) {
    auto first = normalizeSupportedDeepLink(raw);
    ASSERT_TRUE(first) << raw;
    auto again = normalizeSupportedDeepLink(first->first);
    ASSERT_TRUE(again) << first->first;
    EXPECT_EQ(again->first, first->first);
  }
}

TEST(DeepLinkTest, tokenAndSessionIdComeOutOfTheirLinks) {
  // The fallback ? cannot be part of a correct answer here, so a refusal is told apart from a
  // wrong value.
  EXPECT_EQ(tokenFromDeepLink("Zentri://Token/%22abc%22").value_or("?"), "abc");
  EXPECT_EQ(deepLinkSessionID(kCallback + "/" + kSession16 + "?error=true").value_or("?"), kSession16);
  // A callback without a session id is still a success, unlike the token link below, for which
  // asking is an error.
  EXPECT_EQ(deepLinkSessionID(kCallback + "?error=true").value_or("?"), "");
  EXPECT_FALSE(deepLinkSessionID("zentri://token/abc"));
}

TEST(DeepLinkTest, linksForTheLogShowNoToken) {
  struct LogCase {
    std::string raw;
    std::string logged;
  };
  // A token link is recognised despite upper case, a port or user info, and all of these are left
  // out of the result. Links that cannot be taken apart become one fixed text, so none of their
  // content is shown. In callbacks the unknown parameter b is kept, the token becomes four
  // asterisks, each escaped as %2A, and an error text of 130 characters is cut to 120 plus dots.
  const std::vector<LogCase> cases{
      {"zentri://token/secret-token", "zentri://token/****"},
      {"ZENTRI://Token/secret-token", "zentri://token/****"},
      {"zentri://TOKEN:1/secret-token", "zentri://token/****"},
      {"zentri://user:pw@token/secret-token", "zentri://token/****"},
      {"zentri:token/secret-token", "invalid-deep-link"},
      {"zentri://zentri sync/secret", "invalid-deep-link"},
      {kCallback + "?status_token=secret&b=1", kCallback + "?b=1&status_token=%2A%2A%2A%2A"},
      {kCallback + "?error_message=" + std::string(130, 'e'),
       kCallback + "?error_message=" + std::string(120, 'e') + "..."},
      {"  ", ""},
  };
  for (const LogCase& c : cases) EXPECT_EQ(sanitizeDeepLinkForLog(c.raw), c.logged) << c.raw;
}

}  // namespace
}  // namespace desktopapp
