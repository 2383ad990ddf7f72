/*
 * Checks the helpers that judge a video's metadata: the expiry read out of a format address, the
 * earliest expiry over a whole metadata record, the test for live or upcoming streams with its
 * skip text, and the test for refused or expired addresses. They are plain calls on values, so no
 * engine, database or clock takes part. Three of the four tests walk a list of inputs and print
 * the one that fails.
 */
#include "library/engine/metadata_checks.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/time_text.h"

namespace library {
namespace {

// A usable value is above zero: 0 and -5 give nothing. The digits are read up to the first other
// character, so "12ab" gives 12, while "expire=" with no digits gives nothing. The "/expire/" path
// form does not count either.
TEST(MetadataChecksTest, theExpiryOfAFormatAddressIsReadFromItsQueryOrItsText) {
  struct Case {
    std::string address;
    std::optional<int64_t> expire;
  };
  std::vector<Case> cases = {
      {"https://rr1.googlevideo.test/videoplayback?ei=x&expire=1767225600&id=o", 1767225600},
      // Not an address at all, but the value still stands out.
      {"no address %zz expire=1767225600&sig=abc", 1767225600},
      {"https://host.test/path/expire/1767225600", std::nullopt},
      {"https://host.test/v?expire=0", std::nullopt},
      {"https://host.test/v?expire=-5", std::nullopt},
      // A value that does not read in the query: the text is searched, and
      // its first usable occurrence wins.
      {"https://host.test/v?expire=soon&x=1&expire=1767225601", 1767225601},
      {"x expire=12ab&y", 12},
      {"x expire=&y", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseExpireTimestamp(c.address), c.expire) << c.address;
  }
}

TEST(MetadataChecksTest, theMetadataExpiresWithItsEarliestAddress) {
  downloader::VideoMetadata metadata;
  // With no formats and no expiry set, the answer is the zero time, which stands for "no known
  // expiry".
  EXPECT_TRUE(base::isZero(metadataExpiryTime(metadata)));

  metadata.Expires = 0;
  for (const char* address :
       {"https://h.test/a?expire=1767229200", "", "https://h.test/b?expire=1767225600"}) {
    downloader::Format format;
    format.URL = address;
    metadata.Formats.push_back(format);
  }
  // The smaller of the two addresses wins although it was added last, and the empty address
  // between them does not pull the minimum down to zero.
  EXPECT_EQ(metadataExpiryTime(metadata), base::TimePoint(std::chrono::seconds(1767225600)))
      << "an \"expires\" of 0 counts for nothing";

  metadata.Expires = -3;
  EXPECT_EQ(metadataExpiryTime(metadata), base::TimePoint(std::chrono::seconds(1767225600)));
  // A positive value of the metadata's own joins the comparison: 1767222000 lies 3600 seconds
  // before the earliest address, so it wins.
  metadata.Expires = 1767222000;
  EXPECT_EQ(metadataExpiryTime(metadata), base::TimePoint(std::chrono::seconds(1767222000)));
}

TEST(MetadataChecksTest, liveAndUpcomingStreamsAreToldByTheirFlagOrStatus) {
  struct Case {
    bool isLive;
    std::string status;
    bool liveOrUpcoming;
  };
  std::vector<Case> cases = {
      {false, "", false},       {false, "not_live", false}, {false, "was_live", false},
      {false, "is_live", true}, {false, "post_live", true}, {false, " IS_UPCOMING ", true},
      {true, "", true},
  };
  for (const Case& c : cases) {
    downloader::VideoMetadata metadata;
    metadata.IsLive = c.isLive;
    metadata.LiveStatus = c.status;
    EXPECT_EQ(isLiveOrUpcomingMetadata(metadata), c.liveOrUpcoming) << c.status;
  }
  downloader::VideoMetadata upcoming;
  upcoming.LiveStatus = " IS_UPCOMING ";
  // The status is trimmed for the text but keeps its capitals, although the check itself ignores
  // case.
  EXPECT_EQ(liveSkipReason(upcoming), "live stream not ready yet (status=IS_UPCOMING)");
}

TEST(MetadataChecksTest, refusedAndExpiredAddressesAreRecognisedInAnyCase) {
  for (const char* text : {"HTTP Error 403: Forbidden", "unable to download: 403: FORBIDDEN",
                           "Signature expired", "the link has EXPIRED"}) {
    EXPECT_TRUE(isExpiredInfoJSONDownloadError(base::Error(text))) << text;
  }
  for (const char* text : {"HTTP Error 404: Not Found", "context deadline exceeded", "members-only"}) {
    EXPECT_FALSE(isExpiredInfoJSONDownloadError(base::Error(text))) << text;
  }
}

}  // namespace
}  // namespace library
