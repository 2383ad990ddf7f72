/*
 * Tests how URLs map to origins, which idle session acquire() hands out for an origin, and which
 * sessions leave the pool. The pool tests only acquire and release sessions, without sending a
 * request, and move a fake clock where idle time matters. A session counts as idle only after
 * release() has given it back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "base/fake_clock.h"
#include "base/http/curl_session.h"

namespace http::detail {
namespace {

using namespace std::chrono_literals;

constexpr const char* kA = "http://127.0.0.1:1000";
constexpr const char* kB = "http://127.0.0.1:2000";

std::unique_ptr<CurlSession> take(SessionPool& pool, std::string_view origin) {
  auto session = pool.acquire(origin);
  EXPECT_TRUE(session) << session.error().text();
  return std::move(*session);
}

TEST(OriginTest, anAddressIsSharedByItsSchemeHostAndPort) {
  struct Case {
    std::string url;
    std::string origin;
  };
  // Scheme and host are lower-cased and user info is dropped, so differently written URLs share an
  // origin; without a path, the ? or # ends it.
  const Case cases[] = {
      {"http://127.0.0.1:8080/files/abc?x=1", "http://127.0.0.1:8080"},
      {"HTTPS://User:pw@Host.Example/path", "https://host.example"},
      {"http://h:1?q", "http://h:1"},
      {"http://h#frag", "http://h"},
  };
  for (const Case& c : cases) EXPECT_EQ(originOf(c.url), c.origin) << c.url;
}

TEST(SessionPoolTest, idleSessionsStayWithinTheLimitsPerHostAndInAll) {
  base::FakeClock clock;
  SessionPool pool({.maxIdleConnections = 5, .maxIdleConnectionsPerHost = 3, .clock = &clock});
  std::vector<std::unique_ptr<CurlSession>> busy;
  for (int i = 0; i < 4; ++i) busy.push_back(take(pool, kA));
  for (int i = 0; i < 4; ++i) busy.push_back(take(pool, kB));
  for (int i = 0; i < 4; ++i) {
    pool.release(std::move(busy[i]), kA);
    // A second between releases gives each A session its own idle age; the fourth release exceeds
    // three per host, so one leaves.
    clock.advance(1s);
  }
  EXPECT_EQ(pool.idleCount(kA), 3u);
  for (int i = 4; i < 8; ++i) pool.release(std::move(busy[i]), kB);
  // The newest of B push out the oldest of A once five are idle.
  EXPECT_EQ(pool.idleCount(), 5u);
  // B also stops at three, and 3 + 3 is one over the total of five, so A gives up one.
  EXPECT_EQ(pool.idleCount(kB), 3u);
  EXPECT_EQ(pool.idleCount(kA), 2u);
}

TEST(SessionPoolTest, aRequestGetsTheMostRecentSessionOfItsOriginElseTheOldestOfAnother) {
  base::FakeClock clock;
  SessionPool pool({.clock = &clock});
  auto a1 = take(pool, kA), a2 = take(pool, kA), b = take(pool, kB);
  CurlSession* a1Raw = a1.get();
  CurlSession* a2Raw = a2.get();
  CurlSession* bRaw = b.get();
  // Released as a1, b, a2 with the clock unmoved: A gets its newest, a2; port 3000 has none of its
  // own and takes the oldest idle one, a1; b is left for B.
  pool.release(std::move(a1), kA);
  pool.release(std::move(b), kB);
  pool.release(std::move(a2), kA);
  auto again = take(pool, kA);
  EXPECT_EQ(again.get(), a2Raw);
  auto other = take(pool, "http://127.0.0.1:3000");
  EXPECT_EQ(other.get(), a1Raw);
  auto forB = take(pool, kB);
  EXPECT_EQ(forB.get(), bRaw);
}

TEST(SessionPoolTest, aSessionIdleForItsWholeLifetimeIsClosedNotReused) {
  base::FakeClock clock;
  SessionPool pool({.idleConnectionLifetime = 120s, .clock = &clock});
  auto first = take(pool, kA), second = take(pool, kA), third = take(pool, kA);
  EXPECT_EQ(first->maxIdleSeconds(), 120);
  CurlSession* raw = first.get();
  pool.release(std::move(first), kA);
  // One second short of the 120 s lifetime the session is still reused, and its next release
  // starts the idle time afresh.
  clock.advance(119s);
  auto reused = take(pool, kA);
  EXPECT_EQ(reused.get(), raw);
  pool.release(std::move(reused), kA);
  clock.advance(60s);
  pool.release(std::move(second), kA);
  clock.advance(60s);
  // The first has now been idle for 120 s, the second for 60 s.
  pool.release(std::move(third), kA);
  EXPECT_EQ(pool.idleCount(), 2u);
  auto next = take(pool, kA);
  EXPECT_NE(next.get(), raw);
}

TEST(SessionPoolTest, withNoIdleConnectionsAllowedEverySessionIsClosed) {
  // Zero means that nothing is kept, not that there is no limit.
  SessionPool pool({.maxIdleConnections = 0});
  pool.release(take(pool, kA), kA);
  EXPECT_EQ(pool.idleCount(), 0u);
}

}  // namespace
}  // namespace http::detail
