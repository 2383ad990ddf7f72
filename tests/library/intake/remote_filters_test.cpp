// The two service filters against loopback fakes of the sync API and the
// upload service, with their lists mirrored into a real database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fake_clock.h"
#include "base/log/capturing_handler.h"
#include "fakes/sync_api_fake.h"
#include "fakes/upload_service_fake.h"
#include "library/db/queries/store_fixture.h"
#include "library/intake/deduplication_filter.h"
#include "library/intake/iapi_filter.h"
#include "library/intake/iapi_service.h"
#include "library/intake/match_pipeline.h"
#include "library/intake/vessor_filter.h"
#include "library/intake/vessor_service.h"

namespace library {
namespace {

using std::chrono::seconds;

// Given to the fakes and to the clients alike, so that both sides agree on it.
constexpr const char* kToken = "tok-123";

apitypes::Upload upload(std::string channel, std::string video, const apitypes::UploadStatus& status) {
  apitypes::Upload u;
  u.ChannelID = std::move(channel);
  u.VideoID = std::move(video);
  u.Status = status;
  return u;
}

iaping::SyncedVideo synced(std::string video, std::string status, std::optional<std::string> reason = {}) {
  iaping::SyncedVideo v;
  v.VideoID = std::move(video);
  v.Status = std::move(status);
  v.FailureReason = std::move(reason);
  return v;
}

// Leaves ID, title and duration unset, so the service filters have just the video and channel ids
// to go by.
IncomingVideo candidate(std::string youtubeID, std::string channel = "UC1") {
  IncomingVideo v;
  v.YoutubeID = std::move(youtubeID);
  v.ChannelYoutubeID = std::move(channel);
  return v;
}

class RemoteFiltersTest : public queries::StoreTest {
 protected:
  void SetUp() override {
    // Has to come first, because restart() passes the database and context of the base fixture to
    // the new cache.
    StoreTest::SetUp();
    restart();
  }

  // A new engine's filter cache over the same database.
  void restart() { cache = std::make_shared<FilterCache>(db_, seconds(30), ctx_, clock); }

  std::shared_ptr<VessorFilter> vessorFilter(const std::string& channel) {
    // The service object is a temporary and is gone after this statement, so the client must be
    // able to work without it. The same holds in iapiFilter.
    auto client = VessorService(uploads.url(), "2.1.0", logger).ClientForChannel(channel, kToken);
    auto filter = NewVessorFilter(ctx_, client, channel, seconds(60), cache, clock, logger);
    EXPECT_TRUE(filter) << filter.error().text();
    return filter.value_or(nullptr);
  }

  std::shared_ptr<IAPIFilter> iapiFilter(const std::string& channel) {
    auto client = IAPIService(syncApi.url(), logger).ClientForToken(kToken);
    auto filter = NewIAPIFilter(ctx_, client, channel, seconds(30), cache, clock, logger);
    EXPECT_TRUE(filter) << filter.error().text();
    return filter.value_or(nullptr);
  }

  // Counts list requests by method and exact path, so other calls to the upload service do not
  // disturb the number. Comparisons add 1 or 0.
  size_t listingsOf(const std::string& channel) const {
    size_t n = 0;
    for (const auto& r : uploads.requests())
      n += r.method == "GET" && r.path == "/v1/uploads/" + channel + "/";
    return n;
  }

  // The channel is not part of this path but a field of the form that was sent, so the forms have
  // to be searched for it.
  size_t syncedListsOf(const std::string& channel) const {
    size_t n = 0;
    for (const auto& form : syncApi.formsSentTo("/zentrisync/synced_videos")) {
      for (const auto& [k, v] : form) n += k == "channel_youtube_id" && v == channel;
    }
    return n;
  }

  // Asks the table directly and not through FilterCache, so it shows what was really written.
  int64_t cachedRows(const std::string& source, const std::string& channel) {
    return scalar<int64_t>("SELECT COUNT(*) FROM filter_cache WHERE source = ? AND channel_youtube_id = ?",
                           {source, channel});
  }

  // Marks an error as a test failure and then returns "error", which equals no expected verdict.
  std::string verdict(VideoMatcher& filter, const std::string& video, const std::string& channel = "UC1") {
    auto result = filter.Match(candidate(video, channel));
    EXPECT_TRUE(result) << result.error().text();
    return result.value_or("error");
  }

  base::FakeClock clock;
  std::shared_ptr<base::log::CapturingHandler> log = std::make_shared<base::log::CapturingHandler>();
  base::log::Logger logger{log};
  fakes::SyncApiFake syncApi{kToken};
  fakes::UploadServiceFake uploads{kToken};
  std::shared_ptr<FilterCache> cache;
};

TEST_F(RemoteFiltersTest, eachListIsFetchedOncePerChannelAndNotAgainAfterARestartWhileFresh) {
  for (std::string channel : {"UC1", "UC2"}) {
    uploads.addUpload(upload(channel, "up-" + channel, apitypes::UploadStatusProcessed));
    syncApi.setSyncedVideos(channel, {synced("pub-" + channel, "published")});
  }
  // Asks for one listed and one unlisted video per filter, so an empty list and a list that
  // matches everything would both be noticed.
  auto expectVerdicts = [&](VideoMatcher& vessor, VideoMatcher& iapi, const std::string& channel) {
    EXPECT_EQ(verdict(vessor, "up-" + channel, channel), "synced by zentrisync");
    EXPECT_EQ(verdict(vessor, "other", channel), "proceed");
    EXPECT_EQ(verdict(iapi, "pub-" + channel, channel), "synced remotely");
    EXPECT_EQ(verdict(iapi, "other", channel), "proceed");
  };
  {
    auto vessor1 = vessorFilter("UC1"), vessor2 = vessorFilter("UC2");
    auto iapi1 = iapiFilter("UC1"), iapi2 = iapiFilter("UC2");
    // The lookups happen 0, 299 and 598 seconds after the lists were fetched, all below the 600
    // second expiry, so the counts must stay at one per channel.
    for (int step = 0; step < 3; ++step) {
      if (step > 0) clock.advance(seconds(299));
      expectVerdicts(*vessor1, *iapi1, "UC1");
      expectVerdicts(*vessor2, *iapi2, "UC2");
    }
    for (std::string channel : {"UC1", "UC2"}) {
      EXPECT_EQ(listingsOf(channel), 1u) << channel;
      EXPECT_EQ(syncedListsOf(channel), 1u) << channel;
    }
  }
  restart();  // 598 s after the lists were saved
  // The earlier filters went out of scope with the block, so these can know the lists only from
  // the database or a new request, and the counts below rule out the request.
  auto vessor = vessorFilter("UC1");
  auto iapi = iapiFilter("UC1");
  expectVerdicts(*vessor, *iapi, "UC1");
  EXPECT_EQ(listingsOf("UC1"), 1u);
  EXPECT_EQ(syncedListsOf("UC1"), 1u);

  // 598 + 2 = 600 seconds since the save. The age is counted from the stored stamp and not from
  // the restart, so the lists expire now and each is fetched a second time.
  clock.advance(seconds(2));
  expectVerdicts(*vessor, *iapi, "UC1");
  EXPECT_EQ(listingsOf("UC1"), 2u);
  EXPECT_EQ(syncedListsOf("UC1"), 2u);
  EXPECT_THAT(uploads.problems(), ::testing::IsEmpty());
  EXPECT_THAT(syncApi.problems(), ::testing::IsEmpty());
}

TEST_F(RemoteFiltersTest, uploadServiceVerdictsByStatus) {
  // One video per status, named after it, so a status added to the list later is covered here
  // without further changes.
  for (const auto& status : apitypes::kUploadStatusesInWorkflowOrder) {
    uploads.addUpload(upload("UC1", "v-" + status.text(), status));
  }
  auto filter = vessorFilter("UC1");
  for (const auto& status : apitypes::kUploadStatusesInWorkflowOrder) {
    SCOPED_TRACE(status.text());
    // Resync is the one status that asks for the video to be handled again. Its "stop_proceed"
    // keeps later filters from rejecting it; every other status counts as synced.
    bool resync = status == apitypes::UploadStatusResync;
    EXPECT_EQ(verdict(*filter, "v-" + status.text()), resync ? "stop_proceed" : "synced by zentrisync");
  }
  auto record = log->find("resync prescribed");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->text("youtube_id"), "v-resync");
  EXPECT_EQ(record->text("result"), "stop_proceed");
}

TEST_F(RemoteFiltersTest, syncApiVerdictsByStatusAlsoFromTheCachedList) {
  syncApi.setSyncedVideos(
      "UC1", {synced("p", "published"), synced("f", "failed", "too long"), synced("q", "queued")});
  // The first pass gets its list from the API, the second from the rows that pass saved. Reasons
  // and unknown statuses must survive the database, so both passes expect the same verdicts and
  // log records.
  for (bool fromCache : {false, true}) {
    SCOPED_TRACE(fromCache);
    // Without this, the second pass could find the records of the first.
    log->clear();
    if (fromCache) restart();
    auto filter = iapiFilter("UC1");
    EXPECT_EQ(verdict(*filter, "p"), "synced remotely");
    EXPECT_EQ(verdict(*filter, "f"), "proceed");
    EXPECT_EQ(verdict(*filter, "q"), "proceed");
    auto failed = log->find("video failed remotely");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text("remote_reason"), "too long");
    EXPECT_EQ(failed->text("result"), "proceed");
    auto unknown = log->find("unknown remote video status");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->text("status"), "queued");
    // A missing reason is logged as an empty text, in the second pass as well.
    EXPECT_EQ(unknown->text("remote_reason"), "");
  }
  // Still one request after both passes: the clock has not moved, so the saved list was fresh.
  EXPECT_EQ(syncedListsOf("UC1"), 1u);
}

TEST_F(RemoteFiltersTest, constructionFailsOnlyWhenNeitherServiceNorCacheGivesAList) {
  // Both constructions below run into this error; what differs is whether rows are cached.
  syncApi.script("/zentrisync/synced_videos", fakes::envelopeErrorReply("server is sad", 500));
  auto client = IAPIService(syncApi.url(), logger).ClientForToken(kToken);
  auto failed = NewIAPIFilter(ctx_, client, "UC1", seconds(30), cache, clock, logger);
  ASSERT_FALSE(failed);
  // A failed fetch must not leave rows behind that a later start would take for a list.
  EXPECT_EQ(cachedRows("iapi", "UC1"), 0);

  ASSERT_TRUE(cache->save("iapi", "UC1", {{"p", "published", "", {}}}));
  // Makes the saved row older than its expiry. While it was fresh, the filter would use it without
  // asking the service, and the failure would not be tested.
  clock.advance(seconds(3600));
  auto fromCache = NewIAPIFilter(ctx_, client, "UC1", seconds(30), cache, clock, logger);
  ASSERT_TRUE(fromCache) << fromCache.error().text();
  EXPECT_EQ(verdict(**fromCache, "p"), "synced remotely");
  EXPECT_TRUE(log->find("filter cache refresh failed; using cached data"));
}

TEST_F(RemoteFiltersTest, aListThatRepeatsAVideoIsStillSavedWithTheLaterRecord) {
  uploads.addUpload(upload("UC1", "dup", apitypes::UploadStatusProcessed));
  uploads.addUpload(upload("UC1", "dup", apitypes::UploadStatusResync));
  auto filter = vessorFilter("UC1");
  EXPECT_EQ(verdict(*filter, "dup"), "stop_proceed");
  // A failed save is merely logged and the lookup above would work regardless, so the log and the
  // stored row have to be checked too.
  EXPECT_FALSE(log->find("failed to persist filter cache"));
  EXPECT_EQ(scalar<std::string>(
                "SELECT status FROM filter_cache WHERE source = 'vessor' AND video_youtube_id = 'dup'"),
            "resync");
}

TEST_F(RemoteFiltersTest, clearCacheForgetsTheChannelsRowsOfItsSourceAndRefetches) {
  uploads.addUpload(upload("UC1", "a", apitypes::UploadStatusProcessed));
  syncApi.setSyncedVideos("UC1", {synced("a", "published")});
  auto vessor = vessorFilter("UC1");
  auto iapi = iapiFilter("UC1");
  ASSERT_EQ(cachedRows("vessor", "UC1"), 1);
  ASSERT_EQ(cachedRows("iapi", "UC1"), 1);

  MatchPipeline pipeline(ctx_);
  pipeline.Append(vessor);
  pipeline.Append(iapi);
  // This filter keeps no list in filter_cache; it is here so that ClearCaches has to cope with one
  // between its calls.
  pipeline.Append(std::make_shared<DeduplicationFilter>(std::vector<queries::ZentriClaim>{}));
  // Clearing one filter removes the rows of its own source and leaves those of the other source
  // for the same channel.
  vessor->ClearCache();
  EXPECT_EQ(cachedRows("vessor", "UC1"), 0);
  EXPECT_EQ(cachedRows("iapi", "UC1"), 1);
  pipeline.ClearCaches();
  EXPECT_EQ(cachedRows("iapi", "UC1"), 0);

  // The vessor list was cleared twice, but clearing does not fetch. This lookup does, which makes
  // the second listing after the one at construction, and it saves the row again.
  EXPECT_EQ(verdict(*vessor, "a"), "synced by zentrisync");
  EXPECT_EQ(listingsOf("UC1"), 2u);
  EXPECT_EQ(cachedRows("vessor", "UC1"), 1);
}

TEST_F(RemoteFiltersTest, resyncUploadProceedsDespitePublishedAndADuplicateClaim) {
  uploads.addUpload(upload("UC1", "v1", apitypes::UploadStatusResync));
  syncApi.setSyncedVideos("UC1", {synced("v1", "published")});
  queries::ZentriClaim claim;
  claim.ClaimID = "c1";
  claim.Title = "My Trip to Rome";
  claim.Duration = 600;

  // The order of the filters decides here. The vessor filter comes first, so its "stop_proceed"
  // ends the walk before the sync API could answer "synced remotely" or the claim could make the
  // video a duplicate.
  MatchPipeline pipeline(ctx_);
  pipeline.Append(vessorFilter("UC1"));
  pipeline.Append(iapiFilter("UC1"));
  pipeline.Append(std::make_shared<DeduplicationFilter>(std::vector{claim}));
  IncomingVideo video = candidate("v1");
  video.Title = "My Trip to Rome";
  video.Duration = 600;
  auto result = pipeline.ApplyAll(video);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(*result, "proceed");

  video.YoutubeID = "v2";  // not on the upload service: the claim decides
  // Title and duration equal those of the claim, but neither side has a date, and the score for
  // that is 70%.
  EXPECT_EQ(pipeline.ApplyAll(video).value_or(""), "duplicate of: My Trip to Rome (score: 70%)");
}

}  // namespace
}  // namespace library
