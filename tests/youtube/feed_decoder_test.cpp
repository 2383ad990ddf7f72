#include "youtube/feed_decoder.h"

#include <gtest/gtest.h>

#include "base/time_text.h"
#include "fakes/youtube_fake.h"

namespace youtube {
namespace {

base::TimePoint instant(std::string_view text) { return base::parseRfc3339(text).value().instant; }

std::string twoEntryFeed() {
  return fakes::atomFeed("Chan & Co", {
                                          {.videoId = "vid00000001",
                                           .title = "First",
                                           .description = "about the first",
                                           .published = "2026-03-01T10:00:00+00:00",
                                           .updated = "2026-03-02T11:30:00+00:00",
                                           .channelId = "UCabcdefghijklmnopqrstuv"},
                                          {.videoId = "vid00000002",
                                           .title = "Second",
                                           .published = "2026-02-01T08:00:00+05:30",
                                           .updated = "2026-02-01T08:00:00Z",
                                           .channelId = "UCabcdefghijklmnopqrstuv"},
                                      });
}

TEST(FeedDecoderTest, readsTitleAndEntriesOfYouTubesLayout) {
  auto channel = decodeFeed(twoEntryFeed());
  ASSERT_TRUE(channel) << channel.error().text();
  EXPECT_EQ(channel->XMLName, "feed");
  EXPECT_EQ(channel->Title, "Chan & Co");
  ASSERT_EQ(channel->Videos.size(), 2u);
  const Video& first = channel->Videos[0];
  EXPECT_EQ(first.ID, "vid00000001");
  EXPECT_EQ(first.Title, "First");
  EXPECT_EQ(first.Description, "about the first");
  EXPECT_EQ(first.ChannelID, "UCabcdefghijklmnopqrstuv");
  EXPECT_EQ(first.Link.Href, "https://www.youtube.com/watch?v=vid00000001");
  EXPECT_EQ(first.PublishedAt, instant("2026-03-01T10:00:00Z"));
  EXPECT_EQ(first.UpdatedAt, instant("2026-03-02T11:30:00Z"));
}

TEST(FeedDecoderTest, publishedWithZoneOffsetIsThatInstant) {
  auto channel = decodeFeed(twoEntryFeed());
  ASSERT_TRUE(channel) << channel.error().text();
  EXPECT_EQ(channel->Videos[1].PublishedAt, instant("2026-02-01T02:30:00Z"));
}

TEST(FeedDecoderTest, piecesOfAnyLengthDecodeAsTheWhole) {
  std::string document = twoEntryFeed();
  FeedDecoder decoder;
  for (char c : document) ASSERT_TRUE(decoder.feed(std::string_view(&c, 1)));
  auto channel = decoder.finish();
  ASSERT_TRUE(channel) << channel.error().text();
  ASSERT_EQ(channel->Videos.size(), 2u);
  EXPECT_EQ(channel->Videos[1].ID, "vid00000002");
  EXPECT_EQ(channel->Title, "Chan & Co");
}

TEST(FeedDecoderTest, matchesLocalNamesAndTakesOnlyDirectText) {
  auto channel = decodeFeed(
      "<a:feed xmlns:a='urn:x'><a:title>T<b>skipped</b>itle</a:title>"
      "<a:entry><foo:videoId>v1</foo:videoId><unknown attr='1'><title>not the entry's</title></unknown>"
      "<a:link rel='x' other:href='h1'/><published><![CDATA[2026-01-01T00:00:00Z]]></published></a:entry>"
      "<other><entry><videoId>nested entries are not entries</videoId></entry></other>"
      "</a:feed><junk after the document");
  ASSERT_TRUE(channel) << channel.error().text();
  EXPECT_EQ(channel->Title, "Title");
  ASSERT_EQ(channel->Videos.size(), 1u);
  EXPECT_EQ(channel->Videos[0].ID, "v1");
  EXPECT_EQ(channel->Videos[0].Title, "");
  EXPECT_EQ(channel->Videos[0].Link.Href, "h1");
  EXPECT_EQ(channel->Videos[0].PublishedAt, instant("2026-01-01T00:00:00Z"));
}

TEST(FeedDecoderTest, absentTimesStayZero) {
  auto channel = decodeFeed("<feed><entry><videoId>v</videoId></entry></feed>");
  ASSERT_TRUE(channel) << channel.error().text();
  EXPECT_TRUE(base::isZero(channel->Videos[0].PublishedAt));
  EXPECT_TRUE(base::isZero(channel->Videos[0].UpdatedAt));
}

struct Broken {
  std::string name;
  std::string document;
  std::string textContains;
};

void PrintTo(const Broken& broken, std::ostream* out) { *out << broken.name; }

class FeedDecoderFailureTest : public ::testing::TestWithParam<Broken> {};

TEST_P(FeedDecoderFailureTest, failsTheWholeDocument) {
  auto channel = decodeFeed(GetParam().document);
  ASSERT_FALSE(channel);
  EXPECT_NE(channel.error().text().find(GetParam().textContains), std::string::npos)
      << channel.error().text();
}

INSTANTIATE_TEST_SUITE_P(
    Documents, FeedDecoderFailureTest,
    ::testing::Values(
        Broken{"unparsableEntryTime",
               "<feed><entry><videoId>a</videoId><published>2026-01-01T00:00:00Z</published></entry>"
               "<entry><videoId>b</videoId><published>yesterday</published></entry></feed>",
               "yesterday"},
        Broken{"emptyTime", "<feed><entry><updated></updated></entry></feed>", "RFC 3339"},
        Broken{"otherRoot", "<rss><channel/></rss>", "expected element <feed> but have <rss>"},
        Broken{"plainTextErrorPage", "Service Unavailable", "XML syntax error on line 1: syntax error"},
        Broken{"unclosedHtmlElements", "<feed><p>Service Unavailable<br></p></feed>", "mismatched tag"},
        Broken{"empty", "", "no element found"},
        Broken{"truncated", "<feed><entry><title>x", "XML syntax error"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace youtube
