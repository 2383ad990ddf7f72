/*
 * Checks a database cache of video statuses that is keyed by source and channel. A save replaces
 * all rows of one such pair and stamps them from a clock, a load returns them with their newest
 * stamp, and the clearing calls remove one pair or the whole table. The fixture runs the cache on
 * a fake clock over a real database, and the tests read the table by SQL as well, so stored rows
 * are checked without relying on load.
 */
#include "library/intake/filter_cache.h"

#include <gtest/gtest.h>

#include "base/fake_clock.h"
#include "library/db/queries/store_fixture.h"

namespace library {
namespace {

using std::chrono::seconds;

class FilterCacheTest : public queries::StoreTest {
 protected:
  int64_t rows(const std::string& source, const std::string& channel) {
    return scalar<int64_t>("SELECT COUNT(*) FROM filter_cache WHERE source = ? AND channel_youtube_id = ?",
                           {source, channel});
  }
  // The table holds stamps as whole seconds since the epoch, so the clock's time is converted the
  // same way for comparison.
  int64_t unixNow() const {
    return std::chrono::duration_cast<seconds>(clock.now().time_since_epoch()).count();
  }

  void SetUp() override {
    StoreTest::SetUp();
    // The cache runs on the fixture's clock, so advancing it in a test changes the stamp of the
    // next save.
    cache = std::make_unique<FilterCache>(db_, seconds(30), ctx_, clock);
  }

  base::FakeClock clock;
  std::unique_ptr<FilterCache> cache;
};

TEST_F(FilterCacheTest, saveReplacesTheChannelsRowsOfOneSourceStampedWithNow) {
  // Each entry is video ID, status, failure reason and stamp. The stamp is left empty because save
  // sets its own.
  ASSERT_TRUE(cache->save("iapi", "UC1", {{"a", "published", "", {}}, {"b", "failed", "too long", {}}}));
  ASSERT_TRUE(cache->save("vessor", "UC1", {{"a", "processed", "", {}}}));
  ASSERT_TRUE(cache->save("iapi", "UC2", {{"z", "published", "", {}}}));
  // Moves time on between the saves, so a stamp kept from the first one would not match below.
  clock.advance(seconds(90));
  ASSERT_TRUE(cache->save("iapi", "UC1", {{"c", "published", "", {}}}));

  auto loaded = cache->load("iapi", "UC1");
  ASSERT_TRUE(loaded) << loaded.error().text();
  ASSERT_EQ(loaded->entries.size(), 1u);
  EXPECT_EQ(loaded->entries[0].VideoID, "c");
  EXPECT_EQ(loaded->newest, clock.now());
  EXPECT_EQ(scalar<int64_t>("SELECT updated_at FROM filter_cache WHERE video_youtube_id = 'c'"), unixNow());
  // A save for iapi and UC1 must not touch the same channel under another source, nor another
  // channel under the same source.
  EXPECT_EQ(rows("vessor", "UC1"), 1);
  EXPECT_EQ(rows("iapi", "UC2"), 1);
}

TEST_F(FilterCacheTest, loadGivesEveryFieldAndTheNewestStamp) {
  // The newest stamp is on the middle row, so taking that of the first or last row inserted would
  // give 1000 or 2000 and not 3000.
  sql("INSERT INTO filter_cache VALUES ('iapi', 'UC1', 'a', 'failed', 'too long', 1000), "
      "('iapi', 'UC1', 'b', 'published', '', 3000), ('iapi', 'UC1', 'c', 'published', '', 2000)");
  auto loaded = cache->load("iapi", "UC1");
  ASSERT_TRUE(loaded) << loaded.error().text();
  ASSERT_EQ(loaded->entries.size(), 3u);
  EXPECT_EQ(loaded->newest, base::TimePoint(seconds(3000)));
  // Looks for the row by its ID, since the order of the loaded entries is not part of what is
  // tested.
  for (const auto& e : loaded->entries) {
    if (e.VideoID != "a") continue;
    EXPECT_EQ(e.Status, "failed");
    EXPECT_EQ(e.FailureReason, "too long");
    EXPECT_EQ(e.UpdatedAt, base::TimePoint(seconds(1000)));
  }
  // A channel without rows loads successfully, with no entries and a zero time as the newest
  // stamp.
  auto none = cache->load("iapi", "UC9");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->entries.empty());
  EXPECT_TRUE(base::isZero(none->newest));
}

TEST_F(FilterCacheTest, savingAnEmptyListDeletesTheRows) {
  ASSERT_TRUE(cache->save("vessor", "UC1", {{"a", "processed", "", {}}}));
  // An empty list is a valid save: the old rows go and none replace them.
  ASSERT_TRUE(cache->save("vessor", "UC1", {}));
  EXPECT_EQ(rows("vessor", "UC1"), 0);
}

TEST_F(FilterCacheTest, aRepeatedVideoIsSavedOnceWithItsLaterEntry) {
  // Three entries give two rows, and "a" ends as resync because its later entry wins over
  // processed.
  ASSERT_TRUE(cache->save("vessor", "UC1",
                          {{"a", "processed", "", {}}, {"b", "created", "", {}}, {"a", "resync", "", {}}}));
  EXPECT_EQ(rows("vessor", "UC1"), 2);
  EXPECT_EQ(scalar<std::string>("SELECT status FROM filter_cache WHERE video_youtube_id = 'a'"), "resync");
}

TEST_F(FilterCacheTest, aFailedSaveLeavesTheEarlierRows) {
  ASSERT_TRUE(cache->save("vessor", "UC1", {{"a", "processed", "", {}}}));
  sql("CREATE TRIGGER refuse_b BEFORE INSERT ON filter_cache WHEN NEW.video_youtube_id = 'b' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The refused entry comes second, after one that the trigger lets through. Only "a" may remain,
  // so both the removal of the old row and the insert of "c" have to be undone.
  auto saved = cache->save("vessor", "UC1", {{"c", "processed", "", {}}, {"b", "processed", "", {}}});
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().text().find("refused"), std::string::npos) << saved.error().text();
  EXPECT_EQ(scalar<std::string>("SELECT group_concat(video_youtube_id) FROM filter_cache"), "a");
}

TEST_F(FilterCacheTest, emptySourceOrChannelIsRefusedWithoutTouchingTheTable) {
  ASSERT_TRUE(cache->save("iapi", "UC1", {{"a", "published", "", {}}}));
  for (auto [source, channel] : {std::pair{"", "UC1"}, std::pair{"iapi", ""}}) {
    auto load = cache->load(source, channel);
    ASSERT_FALSE(load);
    EXPECT_EQ(load.error().text(), "filter cache load requires source and channel ID");
    // Saving an empty list would otherwise delete rows, so the refusal has to come before the
    // table is touched; the row counted at the end shows that it does.
    auto save = cache->save(source, channel, {});
    ASSERT_FALSE(save);
    EXPECT_EQ(save.error().text(), "filter cache save requires source and channel ID");
    auto clear = cache->clear(source, channel);
    ASSERT_FALSE(clear);
    EXPECT_EQ(clear.error().text(), "filter cache clear requires source and channel ID");
  }
  EXPECT_EQ(rows("iapi", "UC1"), 1);
}

TEST_F(FilterCacheTest, clearRemovesOneSourceAndChannelAndClearAllEverything) {
  ASSERT_TRUE(cache->save("iapi", "UC1", {{"a", "published", "", {}}}));
  ASSERT_TRUE(cache->save("vessor", "UC1", {{"a", "processed", "", {}}}));
  ASSERT_TRUE(cache->save("iapi", "UC2", {{"a", "published", "", {}}}));
  ASSERT_TRUE(cache->clear("iapi", "UC1"));
  EXPECT_EQ(rows("iapi", "UC1"), 0);
  EXPECT_EQ(rows("vessor", "UC1"), 1);
  // Works on the database directly, without a FilterCache, and removes the rows of all sources and
  // channels.
  ASSERT_TRUE(ClearFilterCache(db_, seconds(5)));
  EXPECT_EQ(scalar<int64_t>("SELECT COUNT(*) FROM filter_cache"), 0);
  // A null cache is accepted and reported as success, as there is nothing to clear.
  EXPECT_TRUE(clearAllFilterCache(nullptr));
}

TEST_F(FilterCacheTest, anEndedStopSignalFailsEveryCall) {
  auto [stop, cancel] = base::withCancel(ctx_);
  cancel();
  // Uses a separate cache because the stop context is fixed at construction and the fixture's own
  // is still live.
  FilterCache stopped(db_, seconds(30), stop, clock);
  EXPECT_TRUE(base::is(stopped.load("iapi", "UC1"), base::ErrCanceled));
  // Even an empty save, which has no rows to insert, must report the cancellation.
  EXPECT_TRUE(base::is(stopped.save("iapi", "UC1", {}), base::ErrCanceled));
  EXPECT_TRUE(base::is(stopped.clearAll(), base::ErrCanceled));
}

}  // namespace
}  // namespace library
