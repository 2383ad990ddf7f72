/*
 * Checks the arithmetic that decides how alike a video and a claim are, with plain values and no
 * engine. Text is normalised and split into words, four part scores between 0 and 1 are computed,
 * and their weighted sum is the match score: title 0.45, duration 0.25, description 0.15 and
 * release time 0.15. A part with nothing to compare adds 0, so a sparse pair can't reach a full
 * score. The best match is then searched over a list of claims.
 */
#include "library/dedup/match_score.h"

#include <gtest/gtest.h>

#include <limits>

#include "library/dedup/unicode_text.h"

namespace library {
namespace {

using std::chrono::hours;

TEST(MatchScoreTest, normalisationDeletesPunctuationAndOtherWhiteSpace) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Punctuation is deleted, not turned into a space, so "a-b" becomes one word. Spaces, tabs and
  // newlines separate words and shrink to one space, while a no-break space or vertical tab
  // vanishes like punctuation. An invalid byte is dropped.
  for (Case c : {Case{"Don't", "dont"}, Case{"a-b", "ab"}, Case{"a\u00A0b", "ab"}, Case{"a\vb", "ab"},
                 Case{"My Trip to Rome! (4K)", "my trip to rome 4k"},
                 Case{"  Ünïcode\tTEXT\n", "ünïcode text"}, Case{"!!! ???", ""},
                 Case{"x\xff"
                      "y",
                      "xy"}}) {
    EXPECT_EQ(normalizeText(c.in), c.out) << c.in;
  }
}

TEST(MatchScoreTest, similaritiesOfTheParts) {
  // Three shared words (rome, vlog, day) out of five distinct ones: 3 / 5 = 0.6.
  EXPECT_DOUBLE_EQ(tokenJaccardSimilarity("Rome vlog day 2", "Rome vlog day 3"), 0.6);
  // Nothing is left after normalisation. Two empty word sets score 0 and neither divide by zero
  // nor count as equal.
  EXPECT_EQ(tokenJaccardSimilarity("...", "..."), 0);
  // Falls in a straight line to 0 at a gap of 10 s: 1 - 3/10 = 0.7. The gap is absolute, whatever
  // the length.
  EXPECT_DOUBLE_EQ(durationSimilarity(600, 603), 0.7);
  // Zero means unknown, so two zeros are no match.
  EXPECT_EQ(durationSimilarity(0, 0), 0);
  EXPECT_EQ(durationSimilarity(100, 110), 0);
  base::TimePoint t = base::parseDate("2024-05-01").value();
  int64_t t15 =
      std::chrono::duration_cast<std::chrono::seconds>((t + hours(24 * 15)).time_since_epoch()).count();
  // Falls to 0 over 30 days, so 15 days apart gives 0.5.
  EXPECT_DOUBLE_EQ(releaseTimeSimilarity(t, t15), 0.5);
  EXPECT_EQ(releaseTimeSimilarity(base::kZeroTime, t15), 0);
  EXPECT_EQ(releaseTimeSimilarity(t, 0), 0);
}

TEST(MatchScoreTest, releaseTimesTheClockCannotHoldScoreZero) {
  base::TimePoint t = base::parseDate("2024-05-01").value();
  // Seconds this large overflow once converted to a clock with finer ticks, so the range has to be
  // checked before converting.
  EXPECT_EQ(releaseTimeSimilarity(t, std::numeric_limits<int64_t>::max()), 0);
  EXPECT_EQ(releaseTimeSimilarity(base::TimePoint::max(), 1), 0);
}

TEST(MatchScoreTest, trimmingTakesUnicodeWhiteSpaceOffBothEnds) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Invalid bytes are kept here, unlike in normalisation, and they stop the trimming: the blanks
  // inside the two \xff stay.
  for (Case c : {Case{"\u00A0 title\u3000", "title"}, Case{"  a b  ", "a b"}, Case{"\u2003", ""},
                 Case{"\xff x \xff", "\xff x \xff"}, Case{"é\u0085", "é"}, Case{"", ""}}) {
    EXPECT_EQ(trimUnicodeSpace(c.in), c.out) << c.in;
  }
}

TEST(MatchScoreTest, truncationSplitsAtAnyUnicodeWhiteSpace) {
  EXPECT_EQ(truncateWords("a  b\u00A0c d", 3), "a b c");
  // Text within the limit is returned untouched, double space included. Only a text that gets cut
  // is joined again with single spaces.
  EXPECT_EQ(truncateWords("a  b", 3), "a  b");
}

TEST(MatchScoreTest, descriptionsAreComparedOnTheirFirst200Words) {
  std::string shared, a, b;
  for (int i = 0; i < 200; ++i) shared += "w" + std::to_string(i) + " ";
  IncomingVideo video;
  video.Description = shared + "only in the video and more";
  queries::ZentriClaim claim;
  claim.Description = shared + "different tail";
  // The first 200 words are equal, so the description gives its full 0.15. Any word of the tails
  // that counted would lower it.
  EXPECT_DOUBLE_EQ(calculateMatchScore(video, claim), 0.15);
}

TEST(MatchScoreTest, theSecondWorkedExampleIsNoDuplicate) {
  base::TimePoint published = base::parseDate("2024-05-01").value();
  IncomingVideo video;
  video.Title = "Rome vlog day 2";
  video.Duration = 600;
  video.Description = "a b c d e f g";
  video.PublishedAt = published;
  queries::ZentriClaim claim;
  claim.Title = "Rome vlog day 3";
  claim.Duration = 615;
  claim.Description = "a b c d e f h";
  claim.ReleaseTime =
      std::chrono::duration_cast<std::chrono::seconds>((published + hours(72)).time_since_epoch()).count();
  // 0.6 x 0.45 for the title, 0 for a gap of 15 s, 6/8 x 0.15 for the description and 0.9 x 0.15
  // for 3 of 30 days: 0.27 + 0 + 0.1125 + 0.135 = 0.5175.
  EXPECT_NEAR(calculateMatchScore(video, claim), 0.5175, 1e-12);
}

TEST(MatchScoreTest, bestMatchIsTheFirstOfTheHighestScoresAboveZero) {
  IncomingVideo video;
  video.Title = "alpha beta";
  queries::ZentriClaim none, half1, half2, full;
  none.Title = "gamma";
  half1.ClaimID = "h1";
  half1.Title = "alpha";
  half2.ClaimID = "h2";
  half2.Title = "beta";
  full.ClaimID = "f";
  full.Title = "Alpha, beta!";
  EXPECT_FALSE(findBestMatch(video, {none}).claim);
  EXPECT_FALSE(findBestMatch(video, {}).claim);
  // `none` scores 0 and can't win. The other two share one of two words, 0.5 x 0.45 = 0.225 each,
  // and the earlier one in the list is kept.
  BestMatch tie = findBestMatch(video, {none, half1, half2});
  ASSERT_TRUE(tie.claim);
  EXPECT_EQ(tie.claim->ClaimID, "h1");
  BestMatch best = findBestMatch(video, {half1, full, half2});
  EXPECT_EQ(best.claim->ClaimID, "f");
  EXPECT_DOUBLE_EQ(best.score, 0.45);
}

}  // namespace
}  // namespace library
