/*
 * Checks how a stored video row is turned into the candidate that matching compares. The row's own
 * title and publication time are the starting point, and the stored metadata JSON replaces or adds
 * to them where it holds usable values. Metadata that can't be read must not fail the conversion.
 * A candidate is marked unusable when neither source gives anything to compare.
 */
#include "library/dedup/stored_candidate.h"

#include <gtest/gtest.h>

#include "base/time_text.h"

namespace library {
namespace {

TEST(StoredCandidateTest, theStoredMetadataImprovesTheRowsOwnFields) {
  base::TimePoint rowTime = base::parseDate("2024-01-01").value();
  struct Case {
    std::string name;
    std::string title;
    std::string metadata;
    std::string wantTitle;
    std::string wantDescription;
    int64_t wantDuration;
    std::string wantPublished;  // date, or "" for the row's time
  };
  for (
      const Case& c : {
          // Metadata wins over the row except where it is blank, and titles are trimmed from
          // either source. Without a timestamp the release date is read, so "20240301" becomes
          // 2024-03-01. JSON with wrong types or broken syntax leaves the row's values standing.
          Case{"no metadata", "  Row title ", "", "Row title", "", 0, ""},
          Case{
              "full metadata", "Row title",
              R"({"title": " Meta title ", "description": " words ", "duration": 61, "timestamp": 1714521600})",
              "Meta title", "words", 61, "2024-05-01"},
          Case{"blank metadata title, release date", "Row title",
               R"({"title": "  ", "duration": 0, "release_date": "20240301"})", "Row title", "", 0,
               "2024-03-01"},
          Case{"unreadable metadata", "Row title", R"({"title": 5, "duration": "long"})", "Row title", "", 0,
               ""},
          Case{"not JSON", "Row title", "  {oops", "Row title", "", 0, ""},
      }) {
    SCOPED_TRACE(c.name);
    queries::Video row;
    row.ID = 7;
    row.YoutubeID = "yt7";
    row.Title = c.title;
    row.Metadata = c.metadata;
    row.PublishedAt = rowTime;
    StoredCandidate candidate = incomingVideoFromStoredRow(row);
    EXPECT_TRUE(candidate.usable);
    EXPECT_EQ(candidate.video.ID, 7);
    EXPECT_EQ(candidate.video.YoutubeID, "yt7");
    EXPECT_EQ(candidate.video.Title, c.wantTitle);
    EXPECT_EQ(candidate.video.Description, c.wantDescription);
    EXPECT_EQ(candidate.video.Duration, c.wantDuration);
    EXPECT_EQ(candidate.video.PublishedAt,
              c.wantPublished.empty() ? rowTime : base::parseDate(c.wantPublished).value());
    // Neither value is derived from the stored row: the override stays off and the channel's
    // YouTube id stays empty.
    EXPECT_FALSE(candidate.video.DedupOverride);
    EXPECT_EQ(candidate.video.ChannelYoutubeID, "");
  }
}

TEST(StoredCandidateTest, aVideoKnownByNothingAtAllIsUnusable) {
  queries::Video row;
  row.Title = " \t";
  // Title of white space, no time and no metadata: nothing to match on.
  EXPECT_FALSE(incomingVideoFromStoredRow(row).usable);
  row.PublishedAt = base::parseDate("2024-01-01").value();
  EXPECT_TRUE(incomingVideoFromStoredRow(row).usable);
  // Takes the time away again, so the description alone has to make the row usable.
  row.PublishedAt.reset();
  row.Metadata = R"({"description": "only words"})";
  EXPECT_TRUE(incomingVideoFromStoredRow(row).usable);
}

}  // namespace
}  // namespace library
