/*
 * Checks how discovery walks a channel's listings in overlapping windows and which skipped videos
 * it looks at again. The first tests call free functions for window size, window step and recheck
 * choice. The later ones drive state the engine keeps for each channel id: the cursor, the tabs
 * already exhausted and the progress count. That state builds up from call to call, so the order
 * of calls within a test matters. The ids are bare numbers, with no channel added for them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "library/engine/discovery_window.h"
#include "library/engine/skipped_rechecks.h"
#include "library/slots/skip_kind.h"

namespace library {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Numbers from 1 in listing order, so ids("v", 3) is v1, v2, v3 and the first is taken as the
// newest.
std::vector<std::string> ids(const std::string& prefix, int count) {
  std::vector<std::string> list;
  for (int i = 1; i <= count; ++i) list.push_back(prefix + std::to_string(i));
  return list;
}

TEST(DiscoveryWindowTest, sizeAndStepFollowThePlaylistDepth) {
  struct Case {
    int depth;
    int size;
    int64_t step;
  };
  // A depth of zero or less, or above 1000, gives a window of 1000. The step is the size less an
  // overlap of 150, so 400 moves by 250 and 151 by 1. At 150 or below the overlap would leave no
  // movement, and the step is the whole window.
  const std::vector<Case> cases{
      {10000, 1000, 850}, {0, 1000, 850}, {-5, 1000, 850}, {1000, 1000, 850},
      {400, 400, 250},    {151, 151, 1},  {150, 150, 150}, {20, 20, 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(discoveryWindowSize(c.depth), c.size) << c.depth;
    EXPECT_EQ(discoveryWindowStep(discoveryWindowSize(c.depth)), c.step) << c.depth;
  }
  EXPECT_EQ(discoveryWindowStep(0), 1000) << "a step that would not move becomes the longest window";
}

TEST(SkippedRecheckTest, onlyKindsThatMayPassAreLookedAtAgain) {
  for (std::string_view kind : {kSkipLive, kSkipPrivate, kSkipRemoved, kSkipPremiere, kSkipAgeGated,
                                kSkipBotCheck, kSkipDiskFull, kSkipUnavailable, kSkipMembersOnly}) {
    EXPECT_TRUE(isRecheckableSkipKind(kind)) << kind;
  }
  // An empty kind, as on a video that was not skipped, is not recheckable either.
  for (std::string_view kind :
       {kSkipUser, kSkipFiltered, kSkipFatal, kSkipNoFormat, kSkipGeoBlocked, kSkipPlaybackDisabled,
        kSkipChannelDisabled, kSkipCreatorDisabled, kSkipAlreadySynced, kSkipDuplicate,
        kSkipDuplicatePendingReview, std::string_view("")}) {
    EXPECT_FALSE(isRecheckableSkipKind(kind)) << kind;
  }
}

TEST(SkippedRecheckTest, recentIDsAreTheNewestOfEachAllowedTabOnce) {
  // v2 is also among the regular videos, which makes it the duplicate.
  std::vector<std::string> shorts{"v2", "s1"};
  const std::vector<downloader::Playlist> listings{
      {"UC1", "videos", ids("v", 25)}, {"UC1", "shorts", shorts}, {"UC1", "streams", {"l1"}}};
  // The limit applies to each tab: v1 to v20 from videos, then s1 from shorts, since v2 is already
  // taken, then l1. That makes 22.
  auto all = collectRecentVideoIDs(listings, "all", 20);
  ASSERT_EQ(all.size(), 22u);
  EXPECT_EQ(all.at(19), "v20");
  EXPECT_EQ(all.at(20), "s1") << "an id listed twice is taken once";
  EXPECT_EQ(all.at(21), "l1");
  // With videos not allowed, v2 is no longer a duplicate and is the first short.
  EXPECT_THAT(collectRecentVideoIDs(listings, "shorts,streams", 1), ElementsAre("v2", "l1"));
  EXPECT_THAT(collectRecentVideoIDs(listings, "all", 0), IsEmpty());
  EXPECT_THAT(collectRecentVideoIDs({}, "all", 20), IsEmpty());
}

class DiscoveryStateTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    build({WithConcurrency({"separate", 1, 1, 0, 0})});
  }
};

TEST_F(DiscoveryStateTest, theCursorStartsAtOneAndMovesByTheStep) {
  EXPECT_EQ(lib_->getDiscoveryChunkCursor(7), 1);
  // A window of 1000 moves by 850, so the cursor goes 1, 851, 1701, 2551 and successive windows
  // share 150 positions.
  EXPECT_EQ(lib_->advanceDiscoveryChunkCursor(7, 1000), 851);
  EXPECT_EQ(lib_->advanceDiscoveryChunkCursor(7, 1000), 1701);
  EXPECT_EQ(lib_->advanceDiscoveryChunkCursor(7, 1000), 2551);
  EXPECT_EQ(lib_->getDiscoveryChunkCursor(7), 2551);
  EXPECT_EQ(lib_->getDiscoveryChunkCursor(8), 1) << "each channel has its own";
  lib_->clearDiscoveryChunkCursor(7);
  EXPECT_EQ(lib_->getDiscoveryChunkCursor(7), 1);
  // A window of 100 is shorter than the overlap, so the cursor moves by all 100.
  EXPECT_EQ(lib_->advanceDiscoveryChunkCursor(9, 100), 101);
}

TEST_F(DiscoveryStateTest, tabsShorterThanTheWindowAreLeftOutUntilCleared) {
  const std::vector<std::string> tabs{"videos", "shorts", "streams"};
  EXPECT_EQ(lib_->filterDiscoveryTabs(3, tabs), tabs);
  lib_->updateDiscoveryTabState(3, 0, {{"UC1", "shorts", {}}});
  EXPECT_EQ(lib_->filterDiscoveryTabs(3, tabs), tabs) << "no window size, nothing marked";

  // With a window of 3, three videos fill it and more may follow, while two shorts mean that tab
  // has ended. Streams were not listed and so stay in.
  lib_->updateDiscoveryTabState(3, 3, {{"UC1", "videos", ids("v", 3)}, {"UC1", "shorts", ids("s", 2)}});
  EXPECT_THAT(lib_->filterDiscoveryTabs(3, tabs), ElementsAre("videos", "streams"));
  // A full listing does not bring the tab back; only clearing the channel's state does.
  lib_->updateDiscoveryTabState(3, 3, {{"UC1", "shorts", ids("s", 3)}});
  EXPECT_THAT(lib_->filterDiscoveryTabs(3, tabs), ElementsAre("videos", "streams")) << "never unmarked";
  EXPECT_EQ(lib_->filterDiscoveryTabs(4, tabs), tabs);

  lib_->clearDiscoveryTabState(3);
  EXPECT_EQ(lib_->filterDiscoveryTabs(3, tabs), tabs);
}

TEST_F(DiscoveryStateTest, theCountGrowsAcrossWindowsLessTheOverlap) {
  auto count = [&] { return lib_->GetDiscoveryProgress().at(5).Count; };
  lib_->startDiscoveryProgress(5, "UC5", "Five", "videos", 1, 0);
  lib_->setDiscoveryProgress(5, "UC5", "Five", "videos", 1000);
  // The value is a running total for the window, so 1120 replaces 1000 rather than adding to it.
  lib_->setDiscoveryProgress(5, "UC5", "Five", "shorts", 1120);
  EXPECT_EQ(count(), 1120);
  EXPECT_EQ(lib_->GetDiscoveryProgress().at(5).Tab, "shorts");

  // The second window lists 150 positions of each of its tabs again.
  lib_->startDiscoveryProgress(5, "UC5", "Five", "videos", 851, 150);
  // 1120 less the overlap of 150 carries over 970, and 1000 more makes 1970.
  lib_->setDiscoveryProgress(5, "UC5", "Five", "videos", 1000);
  EXPECT_EQ(count(), 1970);
  // The same window again (a deferred batch) adds its count once more.
  lib_->startDiscoveryProgress(5, "UC5", "Five", "videos", 851, 150);
  // The start position is the same, so the overlap is not taken off again: 1970 plus 100 is 2070.
  lib_->setDiscoveryProgress(5, "UC5", "Five", "videos", 100);
  EXPECT_EQ(count(), 2070);
  // An overlap as large as the count leaves nothing carried over.
  lib_->startDiscoveryProgress(5, "UC5", "Five", "videos", 1701, 5000);
  // 5000 exceeds the 2070 counted, and the carried part stops at 0 instead of going negative.
  lib_->setDiscoveryProgress(5, "UC5", "Five", "videos", 10);
  EXPECT_EQ(count(), 10);

  // A running count that drops belongs to a new listing.
  lib_->setDiscoveryProgress(5, "UC5", "Five", "", 4);
  // 4 is below the running 10, so the 10 is kept as carried over and 4 is added.
  EXPECT_EQ(count(), 14);
  EXPECT_EQ(lib_->GetDiscoveryProgress().at(5).Tab, "videos") << "an empty tab keeps the last";
  // A negative count only renames.
  lib_->setDiscoveryProgress(5, "UC5", "Renamed", "videos", -1);
  EXPECT_EQ(count(), 14);
  EXPECT_EQ(lib_->GetDiscoveryProgress().at(5).ChannelTitle, "Renamed");

  lib_->clearDiscoveryProgress(5);
  EXPECT_THAT(lib_->GetDiscoveryProgress(), IsEmpty());
  // Setting progress without a start creates the entry, stamped with the fixture's clock.
  lib_->setDiscoveryProgress(6, "UC6", "Six", "videos", 3);
  DiscoveryProgress made = lib_->GetDiscoveryProgress().at(6);
  EXPECT_EQ(made.ChannelID, 6);
  EXPECT_EQ(made.Count, 3);
  EXPECT_EQ(made.StartedAt, clock_.now());
}

}  // namespace
}  // namespace library
