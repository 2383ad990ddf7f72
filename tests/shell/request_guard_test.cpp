/*
 * Checks the guard that decides whether a request may reach the loopback shell. Each case takes a
 * plain page request, changes a few facts and compares the verdict. Host, origin and secret are
 * judged together, so a right secret does not make up for a wrong host or origin. The second test
 * checks the cookie and the address that carry the secret.
 */
#include "shell/loopback/request_guard.h"

#include <gtest/gtest.h>

namespace shell::loopback {
namespace {

constexpr const char* kSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A GET with the right host, but with no origin and no secret. Unchanged, it is refused, as the
// "no secret" case shows, so an allowed case owes its verdict to its change.
RequestFacts page() {
  RequestFacts facts;
  facts.method = "GET";
  facts.host = "127.0.0.1:4242";
  return facts;
}

TEST(RequestGuardTest, onlyOurHostAndOriginWithTheSecretGetIn) {
  RequestGuard guard(4242, kSecret);
  // The cookie name includes the port because browsers share cookies between the ports of a host.
  // A cookie for 4243 therefore does not count here.
  const std::string cookie = std::string("zs_secret_4242=") + kSecret;
  struct Case {
    const char* what;
    std::function<void(RequestFacts&)> change;
    Verdict verdict;
  };
  // A secret in the address is accepted for a GET, with a verdict that also asks for it to be
  // remembered, and refused for a POST. The wrong secret differs only in its first character, so
  // its length is right. The origin "null" is a text that browsers send, unlike an absent origin,
  // and it is refused even with the right secret.
  const std::vector<Case> cases{
      {"secret in the cookie", [&](RequestFacts& r) { r.cookie = "a=b; " + cookie + "; c=d"; },
       Verdict::allowed},
      {"secret in the header", [](RequestFacts& r) { r.secretHeader = kSecret; }, Verdict::allowed},
      {"secret in the address of a page", [](RequestFacts& r) { r.secretQuery = kSecret; },
       Verdict::allowedAndRemember},
      {"localhost by name", [&](RequestFacts& r) { r.host = "localhost:4242", r.cookie = cookie; },
       Verdict::allowed},
      {"our own origin", [&](RequestFacts& r) { r.origin = "http://127.0.0.1:4242", r.cookie = cookie; },
       Verdict::allowed},
      {"no secret", [](RequestFacts&) {}, Verdict::refused},
      {"a wrong secret", [](RequestFacts& r) { r.secretHeader = std::string(kSecret).replace(0, 1, "f"); },
       Verdict::refused},
      {"a prefix of the secret", [](RequestFacts& r) { r.secretHeader = std::string(kSecret, 10); },
       Verdict::refused},
      {"another port's cookie", [](RequestFacts& r) { r.cookie = std::string("zs_secret_4243=") + kSecret; },
       Verdict::refused},
      {"a foreign origin", [&](RequestFacts& r) { r.origin = "http://evil.example", r.cookie = cookie; },
       Verdict::refused},
      {"an opaque origin", [&](RequestFacts& r) { r.origin = "null", r.secretHeader = kSecret; },
       Verdict::refused},
      {"another port's origin",
       [&](RequestFacts& r) { r.origin = "http://127.0.0.1:4243", r.cookie = cookie; }, Verdict::refused},
      {"a rebound host name", [&](RequestFacts& r) { r.host = "evil.example:4242", r.cookie = cookie; },
       Verdict::refused},
      {"no host", [&](RequestFacts& r) { r.host.reset(), r.cookie = cookie; }, Verdict::refused},
      {"the secret in the address of a call",
       [](RequestFacts& r) { r.method = "POST", r.secretQuery = kSecret; }, Verdict::refused},
  };
  for (const Case& c : cases) {
    RequestFacts request = page();
    c.change(request);
    EXPECT_EQ(guard.check(request), c.verdict) << c.what;
  }
}

TEST(RequestGuardTest, theCookieAndTheEntryAddressCarryTheSecret) {
  RequestGuard guard(4242, kSecret);
  // HttpOnly keeps the cookie from page scripts, and SameSite=Strict keeps browsers from sending
  // it with requests from other sites.
  EXPECT_EQ(guard.cookieHeader(),
            std::string("zs_secret_4242=") + kSecret + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(guard.entryAddress(), std::string("http://127.0.0.1:4242/?zs_secret=") + kSecret);
  // Making a secret can fail, so both results are checked before they are read.
  auto a = newSecret();
  auto b = newSecret();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace shell::loopback
