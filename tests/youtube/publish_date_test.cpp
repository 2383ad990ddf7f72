/*
 * These tests pin down how a publication date is read from a video's watch page, first from page
 * text alone and then over HTTP. The parameterised suite hands findPublishDate a snippet wrapped
 * by fakes::watchPage and compares the instant, or the error text, with the one expected. The
 * fixture below it scripts a fake YouTube server, points GetVideoPublishDate at it through
 * WatchPageOptions, and checks both the request sent and the outcome. Its cases cover redirects, a
 * size cap, a timeout, cancellation and a refused id.
 */
#include "youtube/publish_date.h"

#include <gtest/gtest.h>

#include "base/http/errors.h"
#include "fakes/youtube_fake.h"

namespace youtube {
namespace {

using namespace std::chrono_literals;
using fakes::Reply;

constexpr char kVideo[] = "dQw4w9WgXcQ";

// Expected values are compared as instants, so the offset a page uses does not matter. The text
// must be valid RFC 3339, since value() is taken without a check.
base::TimePoint instant(std::string_view text) { return base::parseRfc3339(text).value().instant; }

struct Page {
  std::string name;
  std::string embedded;
  std::string expected;  // RFC 3339, or empty when no date is found
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter,
// so a failure names the page case.
void PrintTo(const Page& page, std::ostream* out) { *out << page.name; }

class FindPublishDateTest : public ::testing::TestWithParam<Page> {};

// Each row yields either one instant or the not-found error. The ASSERT lines stop the test before
// error() or the dereference is used on the wrong kind of result.
TEST_P(FindPublishDateTest, takesTheFirstFieldHoldingAnInstant) {
  auto found = findPublishDate(fakes::watchPage(GetParam().embedded));
  if (GetParam().expected.empty()) {
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text(), "could not find publication date");
  } else {
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(*found, instant(GetParam().expected));
  }
}

// The rows fix the order of the fields: the meta element, then publishDate, then uploadDate, with
// a datePublished member also accepted. The meta element wins even when it stands after an
// uploadDate in the text. A date without a time is no instant, so the search moves on to the next
// field: publishDate 2026-03-01 is passed over for uploadDate 2026-02-28T12:00:00Z. Only the first
// match of a field is tried, so "soon" hides the valid publishDate behind it. Offsets are applied,
// so 09:15+01:00 becomes 08:15Z.
INSTANTIATE_TEST_SUITE_P(
    Pages, FindPublishDateTest,
    ::testing::Values(
        Page{"metaElement", R"(<meta itemprop="datePublished" content="2026-03-01T10:00:00-08:00">)",
             "2026-03-01T18:00:00Z"},
        Page{"metaDateOnlyThenPublishDate",
             R"(<meta itemprop="datePublished" content="2026-03-01">)"
             R"({"publishDate":"2026-03-01T09:15:00+01:00","uploadDate":"2026-02-28T00:00:00Z"})",
             "2026-03-01T08:15:00Z"},
        Page{
            "metaBeforeMembers",
            R"({"uploadDate":"2026-01-01T00:00:00Z"}<meta itemprop="datePublished" content="2026-03-01T00:00:00Z">)",
            "2026-03-01T00:00:00Z"},
        Page{"uploadDate", R"({"publishDate":"2026-03-01","uploadDate":"2026-02-28T12:00:00Z"})",
             "2026-02-28T12:00:00Z"},
        Page{"anyDatePublishedMember", R"({\"datePublished":"2026-01-05T00:00:00.5Z"})",
             "2026-01-05T00:00:00.5Z"},
        Page{"onlyTheFirstMatchOfEachCounts",
             R"({"publishDate":"soon"},{"publishDate":"2026-03-01T00:00:00Z"})", ""},
        Page{"nothing", R"({"title":"no dates here"})", ""}),
    [](const auto& info) { return info.param.name; });

class GetVideoPublishDateTest : public ::testing::Test {
 protected:
  // Sends the lookup to the fake server. Tests that need a limit copy these options and change one
  // field.
  WatchPageOptions options() const { return WatchPageOptions{.webHost = youtube.webHost()}; }

  fakes::YouTubeFake youtube;
};

TEST_F(GetVideoPublishDateTest, aPageWithOnlyThePublishDateFieldYieldsThatInstant) {
  youtube.setWatchPage(kVideo,
                       Reply{.body = fakes::watchPage(R"({"publishDate":"2026-03-17T06:30:00-07:00"})")});
  auto date = GetVideoPublishDate(base::Context::background(), kVideo, options());
  ASSERT_TRUE(date) << date.error().text();
  // 06:30 at seven hours behind UTC is 13:30Z.
  EXPECT_EQ(*date, instant("2026-03-17T13:30:00Z"));

  auto requests = youtube.watchRequests(kVideo);
  // The size is asserted first because the lines below index requests[0].
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query, std::string("v=") + kVideo);
  EXPECT_EQ(requests[0].header("Accept-Language"), "en-US,en;q=0.9");
  EXPECT_EQ(requests[0].header("User-Agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/91.0.4472.124 Safari/537.36");
}

// The body of the failed reply becomes part of the error text, so the server's own words reach the
// caller.
TEST_F(GetVideoPublishDateTest, aStatusAbove200GivesThePageText) {
  youtube.setWatchPage(kVideo, Reply{.status = 429, .body = "slow down"});
  auto date = GetVideoPublishDate(base::Context::background(), kVideo, options());
  ASSERT_FALSE(date);
  EXPECT_EQ(date.error().text(), "invalid response retrieving publication date: slow down");
}

TEST_F(GetVideoPublishDateTest, aPageWithoutDatesIsNotFound) {
  youtube.setWatchPage(kVideo, Reply{.body = fakes::watchPage("")});
  auto date = GetVideoPublishDate(base::Context::background(), kVideo, options());
  ASSERT_FALSE(date);
  EXPECT_EQ(date.error().text(), "could not find publication date");
}

// The Location values are bare paths, so they have to be resolved against the host that sent the
// redirect. The first half needs the default limit to allow at least one hop.
TEST_F(GetVideoPublishDateTest, redirectsAreFollowedUpToTheLimit) {
  youtube.http().on("GET", "/consent",
                    Reply{.body = fakes::watchPage(R"("uploadDate":"2026-01-01T00:00:00Z")")});
  youtube.setWatchPage(kVideo, Reply{.status = 302, .headers = {{"Location", "/consent"}}});
  auto date = GetVideoPublishDate(base::Context::background(), kVideo, options());
  ASSERT_TRUE(date) << date.error().text();
  EXPECT_EQ(*date, instant("2026-01-01T00:00:00Z"));

  // This path redirects to itself, so only the redirect limit can end the lookup.
  youtube.http().on("GET", "/loop", Reply{.status = 302, .headers = {{"Location", "/loop"}}});
  youtube.setWatchPage(kVideo, Reply{.status = 302, .headers = {{"Location", "/loop"}}});
  WatchPageOptions limited = options();
  limited.maxRedirects = 3;
  auto looped = GetVideoPublishDate(base::Context::background(), kVideo, limited);
  ASSERT_FALSE(looped);
  EXPECT_TRUE(looped.error().text().starts_with("error retrieving publication date: "))
      << looped.error().text();
  // The prefix is added around the cause, and the cause must stay recognisable through base::is.
  EXPECT_TRUE(base::is(looped.error(), http::ErrTooManyRedirects));
}

TEST_F(GetVideoPublishDateTest, aPagePastTheCapIsNotRead) {
  // The body is four times the cap set below, 4096 bytes against 1024.
  youtube.setWatchPage(kVideo, Reply{.body = std::string(4096, 'x')});
  WatchPageOptions capped = options();
  capped.maxPageBytes = 1024;
  auto date = GetVideoPublishDate(base::Context::background(), kVideo, capped);
  ASSERT_FALSE(date);
  EXPECT_TRUE(base::is(date.error(), http::ErrBodyTooLarge)) << date.error().text();
}

TEST_F(GetVideoPublishDateTest, aStalledPageEndsAtTheTimeout) {
  // The server sends not even a response head, so the lookup can end only through its own timeout.
  youtube.setWatchPage(kVideo, Reply{.ending = Reply::Ending::stallBeforeHead});
  WatchPageOptions hurried = options();
  hurried.timeout = 200ms;
  auto date = GetVideoPublishDate(base::Context::background(), kVideo, hurried);
  ASSERT_FALSE(date);
  EXPECT_TRUE(date.error().text().starts_with("error retrieving publication date: ")) << date.error().text();
  // The error has to count as a network timeout and not merely carry the right prefix, so callers
  // can tell it from other failures.
  EXPECT_TRUE(http::isNetworkTimeout(date.error())) << date.error().text();
}

TEST_F(GetVideoPublishDateTest, theCallersContextEndsTheLookup) {
  youtube.setWatchPage(kVideo, Reply{.ending = Reply::Ending::stallBeforeHead});
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  // The thread holds its own copy of cancel. Being declared after ctx and cancel, the jthread is
  // joined before they are destroyed.
  std::jthread canceller([cancel = cancel] {
    std::this_thread::sleep_for(50ms);
    cancel();
  });
  auto date = GetVideoPublishDate(ctx, kVideo, options());
  ASSERT_FALSE(date);
  EXPECT_TRUE(base::is(date.error(), base::ErrCanceled)) << date.error().text();
}

// Put into the query unescaped, this id would add a second v parameter. The request count of zero
// shows that the id is checked before anything is sent.
TEST_F(GetVideoPublishDateTest, anIdThatIsNoVideoIdIsRefusedUnsent) {
  auto date = GetVideoPublishDate(base::Context::background(), "x&v=y", options());
  ASSERT_FALSE(date);
  EXPECT_EQ(date.error().text(), "invalid YouTube video id \"x&v=y\"");
  EXPECT_EQ(youtube.http().requestCount(), 0u);
}

}  // namespace
}  // namespace youtube
