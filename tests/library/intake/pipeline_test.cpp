/*
 * Checks how an incoming video gets its verdict. Filters are appended to a MatchPipeline, and
 * ApplyAll asks them in that order until one answers something other than "proceed", fails, or the
 * stop signal has ended. Scripted filters that count their calls show how far the walk got. The
 * media, deduplication and local database filters are then tried one at a time through Match,
 * which returns a verdict text or an error. Those texts carry meaning past the pipeline, since
 * skipKindForVerdict derives a skip kind from them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "library/db/queries/store_fixture.h"
#include "library/db/sqlite_error.h"
#include "library/intake/deduplication_filter.h"
#include "library/intake/local_db_filter.h"
#include "library/intake/match_pipeline.h"
#include "library/intake/media_filter.h"

namespace library {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

base::TimePoint day(std::string_view date) { return base::parseDate(date).value(); }

// A filter that answers as told and counts its calls.
class ScriptedMatcher final : public VideoMatcher, public CacheResetter {
 public:
  // Takes a verdict or an error. Match repeats it on every call, so the count alone tells whether
  // the pipeline got as far as this filter.
  explicit ScriptedMatcher(base::Result<MatchResult> answer) : answer_(std::move(answer)) {}
  base::Result<MatchResult> Match(const IncomingVideo&) override {
    ++calls;
    return answer_;
  }
  void ClearCache() override { ++clears; }
  int calls = 0;
  int clears = 0;

 private:
  base::Result<MatchResult> answer_;
};

std::shared_ptr<ScriptedMatcher> answering(std::string verdict) {
  return std::make_shared<ScriptedMatcher>(MatchResult(std::move(verdict)));
}

TEST(MatchPipelineTest, verdictsOfOrderedFilters) {
  struct Case {
    std::vector<std::string> verdicts;
    std::string expected;
    // Expected calls by filter position; 0 means the walk ended before that filter.
    std::vector<int> calls;
  };
  // The deciding filter is the last one asked: "proceed", "synced remotely", "channel disabled"
  // gives the counts 1, 1, 0 and returns the second verdict. "stop_proceed" ends the walk too, but
  // ApplyAll turns it into a plain "proceed", so a later "synced remotely" can no longer reject
  // the video.
  const std::vector<Case> cases = {
      {{}, "proceed", {}},
      {{"proceed", "proceed"}, "proceed", {1, 1}},
      {{"proceed", "synced remotely", "channel disabled"}, "synced remotely", {1, 1, 0}},
      {{"stop_proceed", "synced remotely"}, "proceed", {1, 0}},
      {{"proceed", "stop_proceed", "duplicate of: x (score: 90%)"}, "proceed", {1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected + " after " + std::to_string(c.verdicts.size()) + " filters");
    MatchPipeline pipeline(base::Context::background());
    std::vector<std::shared_ptr<ScriptedMatcher>> filters;
    // The filter is shared with the pipeline and also kept in the vector, so its count can be read
    // after the run.
    for (const std::string& v : c.verdicts) pipeline.Append(filters.emplace_back(answering(v)));
    auto result = pipeline.ApplyAll({});
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(*result, c.expected);
    for (size_t i = 0; i < filters.size(); ++i) EXPECT_EQ(filters[i]->calls, c.calls[i]) << i;
  }
}

TEST(MatchPipelineTest, aFilterErrorIsPassedOnUnchanged) {
  const base::Error dbDown("database is locked");
  MatchPipeline pipeline(base::Context::background());
  pipeline.Append(answering("proceed"));
  pipeline.Append(std::make_shared<ScriptedMatcher>(base::fail(dbDown)));
  // This filter has a verdict of its own to give, so its zero calls show that the error ended the
  // walk instead of being passed over like a "proceed".
  auto later = answering("synced remotely");
  pipeline.Append(later);
  auto result = pipeline.ApplyAll({});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().sameAs(dbDown));
  EXPECT_EQ(later->calls, 0);
}

TEST(MatchPipelineTest, anEndedStopSignalCancelsBeforeAnyFilterButNotAnEmptyPipeline) {
  auto [stop, cancel] = base::withCancel(base::Context::background());
  cancel();
  // With no filter to ask, the ended signal goes unnoticed and the answer is still "proceed".
  MatchPipeline empty(stop);
  EXPECT_EQ(empty.ApplyAll({}).value_or("error"), "proceed");

  MatchPipeline pipeline(stop);
  auto first = answering("proceed");
  pipeline.Append(first);
  auto result = pipeline.ApplyAll({});
  ASSERT_FALSE(result);
  // The cause is wrapped in a longer text, so callers have to recognise it with base::is and not
  // by comparing messages.
  EXPECT_EQ(result.error().text(), "context already cancelled: context canceled");
  EXPECT_TRUE(base::is(result.error(), base::ErrCanceled));
  EXPECT_EQ(first->calls, 0);
}

TEST(MatchPipelineTest, clearCachesReachesOnlyFiltersWithRemoteLists) {
  MatchPipeline pipeline(base::Context::background());
  auto remote = answering("proceed");
  // Placed first so that the clearing has to get past this filter to reach the scripted one.
  pipeline.Append(std::make_shared<MediaFilter>(base::kZeroTime, 0));
  pipeline.Append(remote);
  pipeline.ClearCaches();
  EXPECT_EQ(remote->clears, 1);
}

TEST(MediaFilterTest, cutoffAndDurationVerdicts) {
  struct Case {
    const char* name;
    base::TimePoint cutoff;
    int64_t minDuration;
    base::TimePoint published;
    int64_t duration;
    std::string expected;
  };
  // The cut-off itself still passes; one second earlier is rejected, and as the text shows only
  // dates, that second reads as 2024-04-30. The minimum works the other way round: a duration
  // equal to it is too short, so 60 fails and 61 passes. kZeroTime and 0 switch a limit off, or
  // mark a video's date or duration as unknown, which lets it through. Duration is judged first: 5
  // seconds and two days too old gives "video too short (5s)".
  const base::TimePoint cutoff = day("2024-05-01");
  const std::vector<Case> cases = {
      {"published at the cut-off", cutoff, 0, cutoff, 0, "proceed"},
      {"a second before", cutoff, 0, cutoff - seconds(1), 0, "before cutoff date (2024-05-01 > 2024-04-30)"},
      {"long before", cutoff, 0, day("2019-12-31") + hours(23), 0,
       "before cutoff date (2024-05-01 > 2019-12-31)"},
      {"after", cutoff, 0, cutoff + hours(24), 0, "proceed"},
      {"no cut-off", base::kZeroTime, 0, day("2001-01-01"), 0, "proceed"},
      {"unknown publication", cutoff, 0, base::kZeroTime, 0, "proceed"},
      {"no minimum", base::kZeroTime, 0, base::kZeroTime, 1, "proceed"},
      {"at the minimum", base::kZeroTime, 60, base::kZeroTime, 60, "video too short (60s)"},
      {"above the minimum", base::kZeroTime, 60, base::kZeroTime, 61, "proceed"},
      {"unknown duration", base::kZeroTime, 60, base::kZeroTime, 0, "proceed"},
      {"too short wins over the cut-off", cutoff, 60, cutoff - hours(48), 5, "video too short (5s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaFilter filter(c.cutoff, c.minDuration);
    IncomingVideo video;
    video.PublishedAt = c.published;
    video.Duration = c.duration;
    EXPECT_EQ(filter.Match(video).value_or("error"), c.expected);
  }
}

TEST(DeduplicationFilterTest, verdictAgainstStoredClaims) {
  queries::ZentriClaim rome;
  rome.Title = "my trip to rome 4k";
  rome.Duration = 603;
  // Claims hold their release as whole seconds since the epoch, while incoming videos carry a
  // TimePoint.
  rome.ReleaseTime = std::chrono::duration_cast<seconds>(day("2024-05-04").time_since_epoch()).count();
  // The release time stays unset, so the cases against this claim turn on title and duration.
  queries::ZentriClaim sameTitle;
  sameTitle.Title = "Exactly This";
  sameTitle.Duration = 100;

  struct Case {
    const char* name;
    std::string title;
    int64_t duration;
    base::TimePoint published;
    bool dedupOverride;
    std::string expected;
  };
  // The first title differs from its claim in case and punctuation, the duration by 3 seconds and
  // the date by 3 days, and it still counts as a duplicate. Against the 100 second claim, 104
  // seconds scores 60%, which is just enough, and 105 falls below. At 103 the score lies halfway
  // between two percents and is written as the even 62. An override beats even an exact match, and
  // a date alone is too little to compare.
  const std::vector<Case> cases = {
      {"the worked example", "My Trip to Rome! (4K)", 600, day("2024-05-01"), false,
       "duplicate of: my trip to rome 4k (score: 76%)"},
      {"exactly at the threshold", "Exactly This", 104, base::kZeroTime, false,
       "duplicate of: Exactly This (score: 60%)"},
      {"just below it", "Exactly This", 105, base::kZeroTime, false, "proceed"},
      {"a half percent goes to even", "Exactly This", 103, base::kZeroTime, false,
       "duplicate of: Exactly This (score: 62%)"},
      {"user override", "Exactly This", 100, base::kZeroTime, true, "proceed"},
      {"nothing to compare", "", 0, day("2024-05-01"), false, "proceed"},
  };
  DeduplicationFilter filter({rome, sameTitle});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IncomingVideo video;
    video.Title = c.title;
    video.Duration = c.duration;
    video.PublishedAt = c.published;
    video.DedupOverride = c.dedupOverride;
    EXPECT_EQ(filter.Match(video).value_or("error"), c.expected);
  }
  // With no claims stored, a title that matched above has nothing to match.
  IncomingVideo any;
  any.Title = "Exactly This";
  EXPECT_EQ(DeduplicationFilter({}).Match(any).value_or("error"), "proceed");
}

TEST(VerdictTest, skipKindsOfVerdicts) {
  EXPECT_EQ(skipKindForVerdict("channel disabled"), "channel_disabled");
  EXPECT_EQ(skipKindForVerdict("present in the local db"), "already_synced");
  EXPECT_EQ(skipKindForVerdict("synced by zentrisync"), "already_synced");
  EXPECT_EQ(skipKindForVerdict("synced remotely"), "already_synced");
  // The last three verdicts contain a title, a duration or dates, so the kind has to follow from
  // the fixed part of the text and not from the whole string.
  EXPECT_EQ(skipKindForVerdict(duplicateVerdict("t", 0.7)), "duplicate_pending_review");
  EXPECT_EQ(skipKindForVerdict(videoTooShortVerdict(3)), "filtered");
  EXPECT_EQ(skipKindForVerdict(beforeCutoffVerdict(day("2024-05-01"), day("2024-01-01"))), "filtered");
}

class LocalDBFilterTest : public queries::StoreTest {
 protected:
  // Builds a new filter for each call and folds an error into the text, so a failing lookup shows
  // up as a readable mismatch.
  std::string verdictFor(IncomingVideo video) {
    LocalDBFilter filter(seconds(30), ctx_, q());
    auto result = filter.Match(video);
    if (!result) return "error: " + result.error().text();
    return *result;
  }
};

TEST_F(LocalDBFilterTest, newAndStoredVideos) {
  auto enabled = addChannel("UCon");
  auto disabled = addChannel("UCoff");
  ASSERT_TRUE(q().SaveChannelDisabled(ctx_, {.Disabled = true, .ID = disabled.ID}));
  auto onVideo = addVideo(enabled.ID, "vOn");
  auto offVideo = addVideo(disabled.ID, "vOff");

  // Without an ID the video counts as newly found and is looked up by its YoutubeID; a hit means
  // it is already in the database.
  IncomingVideo known;
  known.YoutubeID = "vOn";
  EXPECT_EQ(verdictFor(known), "present in the local db");
  IncomingVideo unknown;
  unknown.YoutubeID = "vNew";
  EXPECT_EQ(verdictFor(unknown), "proceed");
  // With an ID the video is a stored row itself, so being in the database is no reason to skip it.
  // What decides now is whether its channel is disabled.
  IncomingVideo stored;
  stored.ID = onVideo.ID;
  EXPECT_EQ(verdictFor(stored), "proceed");
  stored.ID = offVideo.ID;
  EXPECT_EQ(verdictFor(stored), "channel disabled");
}

TEST_F(LocalDBFilterTest, aStoredVideoWhoseRowIsGoneCancelsWithNoRows) {
  // No row has this ID. The filter must report that as an error and not let the video proceed.
  IncomingVideo gone;
  gone.ID = 4242;
  LocalDBFilter filter(seconds(30), ctx_, q());
  auto result = filter.Match(gone);
  ASSERT_FALSE(result);
  EXPECT_TRUE(base::is(result.error(), db::ErrNoRows));
}

TEST_F(LocalDBFilterTest, anEndedStopSignalCancelsTheLookup) {
  // The signal is derived from the fixture's context and ended before the filter exists, so the
  // database itself stays usable and only the lookup is cancelled.
  auto [stop, cancel] = base::withCancel(ctx_);
  cancel();
  LocalDBFilter filter(seconds(30), stop, q());
  IncomingVideo video;
  video.YoutubeID = "v";
  EXPECT_TRUE(base::is(filter.Match(video), base::ErrCanceled));
}

}  // namespace
}  // namespace library
