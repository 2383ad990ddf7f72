/*
 * Checks how a channel's chain of upload filters is built, shared, kept and thrown away, and how
 * the poll uses it. Most tests call getPipeline directly and compare the returned pointers, since
 * the same pointer means the kept pipeline and another one means a new build. The others run a
 * poll and look at the stored videos, the claim searches and the reported errors. Which filters a
 * channel gets depends on its row in the database, so a test that changes the row by SQL has to
 * read the channel again before passing it on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "fakes/sync_api_fake.h"
#include "fakes/upload_service_fake.h"
#include "library/intake/match_pipeline.h"
#include "poll_fixture.h"
#include "support/wait_for.h"

namespace library {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing_support::waitFor;

constexpr const char* kToken = "sync-token-pipeline";

iaping::ZentrisyncChannel registered(const std::string& id, const std::string& claim) {
  iaping::ZentrisyncChannel c;
  c.ChannelID = id;
  c.ChannelName = "Registered " + id;
  c.ChannelClaimID = claim;
  return c;
}

// Channels of an account on the platform's fakes: the sync API and the
// upload service answer for its token.
class ChannelPipelineTest : public PollTest {
 protected:
  Library& buildOnPlatform(std::vector<LibraryOption> extra = {}) {
    extra.push_back(WithIAPIServer(syncApi_.url()));
    extra.push_back(WithVessorServer(uploads_.url()));
    return buildPoll(extra);
  }

  // Makes the channel known to the upload service before adding it locally. Building a pipeline
  // for a channel with a token reads its upload list and fails if the service does not know it.
  queries::Channel accountChannel(const std::string& youtubeID) {
    uploads_.addChannel(youtubeID);
    return addChannel(youtubeID, kToken);
  }

  size_t uploadListings(const std::string& youtubeID) const {
    // Each comparison adds 0 or 1, so the sum is the number of listings asked for this channel.
    size_t n = 0;
    for (const auto& r : uploads_.requests())
      n += r.method == "GET" && r.path == "/v1/uploads/" + youtubeID + "/";
    return n;
  }

  // Puts errors and verdicts into one text, so a test can compare either with a plain string. The
  // video is taken by value, which leaves the caller's copy as it was for a second pipeline.
  std::string verdictOf(MatchPipeline& pipeline, IncomingVideo video) {
    auto verdict = pipeline.ApplyAll(video);
    return verdict ? *verdict : "error: " + verdict.error().text();
  }

  fakes::SyncApiFake syncApi_{kToken};
  fakes::UploadServiceFake uploads_{kToken};
};

TEST_F(ChannelPipelineTest, theFiltersDependOnTheTokenAndTheDeduplication) {
  Library& lib = buildOnPlatform();
  queries::Channel plain = addChannel("UCpipe00001", "");
  queries::Channel account = accountChannel("UCpipe00002");
  queries::Channel dedup = addChannel("UCpipe00003", "");
  ASSERT_TRUE(q().SetChannelDedupEnabled(ctx_, dedup.ID));
  ASSERT_TRUE(q().InsertZentriClaim(ctx_, {.ChannelID = dedup.ID, .ClaimID = "c1", .Title = "Old upload"}));
  queries::Channel dedupNoClaims = addChannel("UCpipe00004", "");
  ASSERT_TRUE(q().SetChannelDedupEnabled(ctx_, dedupNoClaims.ID));

  struct Case {
    queries::Channel channel;
    size_t length;
  };
  // Every channel has two filters. A token adds the vessor and iapi filters, 2 + 2 = 4.
  // Deduplication adds one more, 2 + 1 = 3, but only if claims are stored, so the last channel
  // stays at 2. The dedup channels are read again because the flag was set after they were
  // created.
  for (const Case& c :
       std::vector<Case>{{plain, 2}, {account, 4}, {channel(dedup.ID), 3}, {channel(dedupNoClaims.ID), 2}}) {
    auto pipeline = lib.getPipeline(c.channel);
    ASSERT_TRUE(pipeline) << pipeline.error().text();
    EXPECT_EQ((*pipeline)->matchers().size(), c.length) << c.channel.YoutubeID;
  }
  auto added = logs_->findAll("added pipeline for channel");
  ASSERT_EQ(added.size(), 4u);
  EXPECT_EQ(added[0].text("length"), "2");
  EXPECT_EQ(added[1].text("length"), "4");
  EXPECT_TRUE(logs_->find("added vessor filter to the pipeline"));
  EXPECT_TRUE(logs_->find("added iapi filter to the pipeline"));
  EXPECT_EQ(logs_->find("added deduplication filter")->text("claims"), "1");
}

TEST_F(ChannelPipelineTest, concurrentCallersShareOneBuildAndLaterOnesTheKeptPipeline) {
  Library& lib = buildOnPlatform();
  queries::Channel account = accountChannel("UCpipe00005");
  std::vector<std::shared_ptr<MatchPipeline>> got(6);
  {
    // The jthreads join at the end of this block, so all slots are written before they are
    // compared. Each thread writes a slot of its own and needs no lock.
    std::vector<std::jthread> callers;
    for (auto& slot : got) {
      callers.emplace_back([&] {
        auto pipeline = lib.getPipeline(account);
        if (pipeline) slot = *pipeline;
      });
    }
  }
  for (const auto& pipeline : got) {
    // A caller whose build failed leaves its slot null, which is caught here.
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline, got.front());
  }
  // Equal pointers alone would not rule out a second build whose result was dropped; one listing
  // and one log record do.
  EXPECT_EQ(uploadListings(account.YoutubeID), 1u);
  EXPECT_EQ(logs_->findAll("added pipeline for channel").size(), 1u);
}

TEST_F(ChannelPipelineTest, aFailedBuildIsNotKeptAndFailsOnlyItsChannelsCheck) {
  Library& lib = buildOnPlatform();
  // The upload service does not know the channel yet: its list cannot be had.
  queries::Channel account = addChannel("UCpipe00006", kToken);
  sql("UPDATE channels SET claim_id = 'claim-6' WHERE id = ?", {account.ID});
  account = channel(account.ID);
  EXPECT_FALSE(lib.getPipeline(account));

  // The poll as a whole succeeds; the failed build arrives as one error in the drained queue.
  ASSERT_TRUE(poll());
  ASSERT_TRUE(waitFor([&] { return drain_->count() == 1; }));
  EXPECT_TRUE(ytdlp_.invocations().empty()) << "no listing without a pipeline";
  EXPECT_FALSE(channel(account.ID).LastCheckedAt.has_value()) << "the channel stays due";

  // Once the service knows the channel, the same call works, so the earlier failure was not kept
  // as the channel's result.
  uploads_.addChannel(account.YoutubeID);
  auto built = lib.getPipeline(account);
  ASSERT_TRUE(built) << built.error().text();
  EXPECT_EQ((*built)->matchers().size(), 4u);
}

TEST_F(ChannelPipelineTest, aDroppedPipelineOrANewCutOffBuildsAnew) {
  Library& lib = buildOnPlatform();
  queries::Channel plain = addChannel("UCpipe00007", "");
  IncomingVideo old{.YoutubeID = "new-video",
                    .ChannelYoutubeID = plain.YoutubeID,
                    .PublishedAt = base::TimePoint(std::chrono::sys_days(std::chrono::year(2020) / 1 / 1))};

  auto first = lib.getPipeline(plain);
  ASSERT_TRUE(first);
  // The same video passes the first pipeline and is refused by the second, because the new cut-off
  // lies a year after its publication.
  EXPECT_EQ(verdictOf(**first, old), "proceed");
  EXPECT_EQ(*lib.getPipeline(plain), *first) << "kept";

  lib.SetCutoffDate(base::TimePoint(std::chrono::sys_days(std::chrono::year(2021) / 1 / 1)));
  auto second = lib.getPipeline(plain);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_EQ(verdictOf(**second, old), "before cutoff date (2021-01-01 > 2020-01-01)");

  lib.dropPipeline(plain.YoutubeID);
  EXPECT_NE(*lib.getPipeline(plain), *second);
  // Three builds: the first call, the one after the new cut-off and the one after the drop. The
  // repeated call in between adds none.
  EXPECT_EQ(logs_->findAll("added pipeline for channel").size(), 3u);
}

TEST_F(ChannelPipelineTest, aClaimIDFromTheSyncAPIIsSavedAndChecked) {
  queries::Channel account = accountChannel("UCpipe00008");
  // With one tab to list, the two videos set up below are all the poll can find.
  sql("UPDATE channels SET sync_tabs = 'videos_only' WHERE id = ?", {account.ID});
  syncApi_.setChannels({registered("UCpipe00008", "claim-8")});
  listTab(account.YoutubeID, "videos", "v", 2);
  buildOnPlatform();

  ASSERT_TRUE(poll());
  EXPECT_EQ(channel(account.ID).ClaimID, "claim-8");
  // The channel had no claim before the poll, so the id saved from the sync API is already used
  // for the claim search in that same poll.
  EXPECT_THAT(zentri_->asked(), ElementsAre("claim-8"));
  EXPECT_EQ(videoCount(account.ID), 2);
}

TEST_F(ChannelPipelineTest, aChannelTheSyncAPIDoesNotRegisterIsStillChecked) {
  queries::Channel account = accountChannel("UCpipe00009");
  sql("UPDATE channels SET sync_tabs = 'videos_only' WHERE id = ?", {account.ID});
  listTab(account.YoutubeID, "videos", "v", 2);
  buildOnPlatform();

  // The sync API lists no channels here. The failed lookup is only warned about: without a claim
  // there is nothing to search for, and both videos are still stored.
  ASSERT_TRUE(poll());
  auto warned = logs_->find("failed to retrieve remote channel");
  ASSERT_TRUE(warned);
  EXPECT_EQ(warned->text("channel_youtube_id"), account.YoutubeID);
  EXPECT_TRUE(zentri_->asked().empty());
  EXPECT_EQ(videoCount(account.ID), 2);
}

}  // namespace
}  // namespace library
