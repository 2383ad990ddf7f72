/*
 * Checks the text setting that selects which of the tabs videos, shorts and streams are synced:
 * its canonical form, the answer for one tab, the lists derived from it, and whether a change adds
 * a tab. The functions differ in how strictly they read the text. Normalising and listing ignore
 * case and outer blanks, while ShouldSyncTab takes the value literally, so the same raw text can
 * give different answers.
 */
#include "library/engine/sync_tabs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace library {
namespace {

using Tabs = std::vector<std::string>;

// Unknown names and duplicates are dropped and the rest is sorted as videos, shorts, streams. All
// three together, or nothing left, become "all". A word like "videos_only" counts only as the
// whole value; inside a list it is unknown, so "videos_only,shorts" leaves "shorts".
TEST(SyncTabsTest, normalisesToTheCanonicalForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "all"},
      {"   ", "all"},
      {"  ALL ", "all"},
      {"VIDEOS , SHORTS , STREAMS", "all"},
      {"No_Shorts", "no_shorts"},
      {" shorts_only", "shorts_only"},
      {"streams, videos", "videos,streams"},
      {"shorts,shorts,clips", "shorts"},
      {"clips", "all"},
      {",,", "all"},
      {"shorts,streams", "shorts,streams"},
      {"videos_only,shorts", "shorts"},
  };
  for (const auto& [value, canonical] : cases) {
    EXPECT_EQ(normalizeSyncTabsSetting(value), canonical) << "'" << value << "'";
    EXPECT_EQ(normalizeSyncTabsSetting(canonical), canonical) << "canonical forms stay as they are";
  }
}

// Items of a list are trimmed, so "videos, shorts" includes shorts, but " all" matches neither the
// keyword nor a tab name and syncs nothing.
TEST(SyncTabsTest, shouldSyncTabReadsTheValueExactlyAsGiven) {
  struct Case {
    std::string value, tab;
    bool synced;
  };
  const std::vector<Case> cases = {
      {"", "shorts", true},
      {"all", "streams", true},
      {"videos, shorts", "shorts", true},
      {"Videos", "videos", false},
      {"no_shorts", "streams", true},
      {"no_shorts", "shorts", false},
      {"no_streams", "streams", false},
      {"shorts_only", "videos", false},
      {"videos_only", "videos", true},
      {" all", "videos", false},
      {" all", "shorts", false},
      {" all", "streams", false},
      {"videos,streams", "streams", true},
      {"videos,streams", "shorts", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShouldSyncTab(c.value, c.tab), c.synced) << "'" << c.value << "' / " << c.tab;
  }
}

TEST(SyncTabsTest, tabListsAndChanges) {
  EXPECT_EQ(tabsForSyncSetting("no_streams"), (Tabs{"videos", "shorts"}));
  EXPECT_EQ(tabsForSyncSetting(""), (Tabs{"videos", "shorts", "streams"}));
  EXPECT_EQ(tabsForSyncSetting(" Streams "), (Tabs{"streams"}));
  EXPECT_EQ(syncTabsDisallowedTabs("shorts_only"), (Tabs{"videos", "streams"}));
  EXPECT_EQ(syncTabsDisallowedTabs("all"), Tabs{});

  // Only a tab that was off and is now on counts: shorts here. Narrowing the setting, or spelling
  // the same set differently, does not.
  EXPECT_TRUE(syncTabsEnablesNewContent("videos_only", "no_streams"));
  EXPECT_FALSE(syncTabsEnablesNewContent("all", "videos"));
  EXPECT_FALSE(syncTabsEnablesNewContent("videos,shorts", "no_streams"));
  EXPECT_TRUE(syncTabsEnablesNewContent("SHORTS_ONLY", " all "));
}

TEST(SyncTabsTest, storedTabsAreMatchedWithoutCaseAndUnknownOnesAlwaysSync) {
  EXPECT_FALSE(shouldSyncStoredVideoTab("videos_only", "Shorts "));
  EXPECT_TRUE(shouldSyncStoredVideoTab("videos_only", " VIDEOS"));
  for (std::string value : {"all", "videos_only", "shorts", "no_streams"}) {
    EXPECT_TRUE(shouldSyncStoredVideoTab(value, "")) << value;
    EXPECT_TRUE(shouldSyncStoredVideoTab(value, "clips")) << value;
  }
}

}  // namespace
}  // namespace library
