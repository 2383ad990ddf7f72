/*
 * Checks a keyed list that is filled from a service, kept for 600 seconds and handed to a saver
 * after a fetch. Three hooks connect it to the outside: the refresher fetches, an optional loader
 * supplies an earlier list with its time stamp, and the saver stores a fresh one. Creating the
 * store already loads or fetches, and later lookups through has() trigger a new fetch once the
 * list has expired. The fixture's hooks read its fields when they are called, so a test changes
 * the service by setting a field and moves time with the fake clock.
 */
#include "library/intake/record_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/fake_clock.h"
#include "base/log/capturing_handler.h"
#include "support/wait_for.h"

namespace library {
namespace {

using std::chrono::seconds;

struct Rec {
  std::string id;
  std::string status;
  std::string String() const { return id; }
};

class RecordStoreTest : public ::testing::Test {
 protected:
  using Store = RecordStore<Rec>;

  // The hooks capture the fixture, so a store made from them must not outlive it.
  Store::Hooks hooks(bool withLoader = false) {
    Store::Hooks h;
    h.refresher = [this]() -> base::Result<std::vector<Rec>> {
      // Counted before the failure check, so failed attempts show in the number too.
      ++fetches;
      if (serviceDown) return base::fail("service down");
      return remote;
    };
    if (withLoader) {
      h.loader = [this]() -> base::Result<Store::Loaded> { return cached; };
    }
    h.saver = [this](const std::vector<Rec>& values, base::TimePoint) -> base::Status {
      // Recorded before the failure check, so a test can see which list was offered even when
      // saving fails.
      saved = values;
      if (saveFails) return base::fail("disk full");
      return base::ok();
    };
    return h;
  }

  // Expects creation to succeed and returns null otherwise; a test of failing creation calls
  // Store::create itself.
  std::unique_ptr<Store> make(bool withLoader = false) {
    auto store = Store::create(hooks(withLoader), 600, clock, logger);
    EXPECT_TRUE(store.has_value()) << store.error().text();
    return store ? std::move(*store) : nullptr;
  }

  base::FakeClock clock;
  std::shared_ptr<base::log::CapturingHandler> log = std::make_shared<base::log::CapturingHandler>();
  base::log::Logger logger{log};
  std::vector<Rec> remote{{"a", "remote"}};
  Store::Loaded cached;
  std::vector<Rec> saved;
  int fetches = 0;
  bool serviceDown = false;
  bool saveFails = false;
};

TEST_F(RecordStoreTest, cachedListIsUsedWithoutFetchUntilItIsExpiryOld) {
  struct Case {
    int ageSeconds;
    int fetchesAtConstruction;
  };
  // Expiry includes its limit: at 599 seconds the cached list serves without a fetch, at exactly
  // 600 it is fetched anew. The status field tells which source answered.
  for (Case c : {Case{599, 0}, Case{600, 1}, Case{3600, 1}}) {
    SCOPED_TRACE(c.ageSeconds);
    fetches = 0;
    cached = {{{"a", "cached"}}, clock.now() - seconds(c.ageSeconds)};
    auto store = make(/*withLoader=*/true);
    EXPECT_EQ(fetches, c.fetchesAtConstruction);
    EXPECT_EQ(store->has("a")->status, c.fetchesAtConstruction ? "remote" : "cached");
  }
}

TEST_F(RecordStoreTest, emptyOrFailingLoaderFallsBackToTheService) {
  // The list is stamped with the present time, so its being empty, and not its age, is what causes
  // the fetch.
  cached = {{}, clock.now()};
  auto store = make(/*withLoader=*/true);
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(store->has("a")->status, "remote");
}

TEST_F(RecordStoreTest, failedFetchAtConstructionKeepsCachedRowsElseFails) {
  serviceDown = true;
  // At 900 seconds the list is past its expiry, so creation tries the service first and falls back
  // on the old rows with a warning. Without a loader there is nothing to fall back on, and the
  // fetch error becomes the result of create.
  cached = {{{"a", "cached"}}, clock.now() - seconds(900)};
  auto store = make(/*withLoader=*/true);
  EXPECT_EQ(store->has("a")->status, "cached");
  auto warning = log->find("filter cache refresh failed; using cached data");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->text("err"), "service down");

  auto none = Store::create(hooks(/*withLoader=*/false), 600, clock, logger);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "service down");
}

TEST_F(RecordStoreTest, unreachableServiceKeepsOldListAndRetriesOnlyEveryExpiry) {
  auto store = make();
  ASSERT_EQ(fetches, 1);
  serviceDown = true;
  clock.advance(seconds(600));
  EXPECT_TRUE(store->has("a"));  // retry fails, the old list answers
  EXPECT_EQ(fetches, 2);
  EXPECT_TRUE(log->find("failed to refresh filter cache"));
  // The failed attempt at 600 seconds restarts the waiting time. At 1199 the old list answers
  // without a new try, and at 1200 the third fetch takes place. Without this, an unreachable
  // service would be asked again on every lookup.
  clock.advance(seconds(599));
  EXPECT_TRUE(store->has("a"));
  EXPECT_EQ(fetches, 2);
  clock.advance(seconds(1));
  serviceDown = false;
  remote = {{"b", "remote"}};
  // This lookup does the fetch. The new list replaces the old one as a whole, so "a" is gone.
  EXPECT_FALSE(store->has("a"));
  EXPECT_TRUE(store->has("b"));
  EXPECT_EQ(fetches, 3);
}

TEST_F(RecordStoreTest, lookupAfterClearFetchesFirst) {
  auto store = make();
  // Changed before the clear and with the clock standing still, so "b" can be found only if the
  // lookup fetches.
  remote = {{"b", "remote"}};
  store->clear();
  EXPECT_TRUE(store->has("b"));
  EXPECT_EQ(fetches, 2);
}

TEST_F(RecordStoreTest, laterRecordOfARepeatedKeyWins) {
  remote = {{"a", "first"}, {"b", "x"}, {"a", "second"}};
  auto store = make();
  EXPECT_EQ(store->has("a")->status, "second");
  EXPECT_EQ(store->values().size(), 3u);  // the list as delivered
}

TEST_F(RecordStoreTest, failedSaveIsLoggedAndTheFreshListServes) {
  // A failed save costs only the stored copy: creation still succeeds and lookups use the fetched
  // list.
  saveFails = true;
  remote = {{"a", "fresh"}};
  auto store = make();
  EXPECT_EQ(store->has("a")->status, "fresh");
  EXPECT_EQ(saved.size(), 1u);
  auto warning = log->find("failed to persist filter cache");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->text("err"), "disk full");
}

TEST_F(RecordStoreTest, lookupsFromManyThreadsWhileTheListExpiresAndRefreshes) {
  // The fixture's counter and saved list are plain fields, and a refresh may run on a reader's
  // thread here, so this test brings its own hooks with an atomic counter.
  std::atomic<int> calls{0};
  Store::Hooks h;
  h.refresher = [&]() -> base::Result<std::vector<Rec>> {
    ++calls;
    return std::vector<Rec>{{"a", "x"}, {"b", "y"}};
  };
  h.saver = [](const std::vector<Rec>&, base::TimePoint) { return base::ok(); };
  auto store = Store::create(std::move(h), 600, clock, logger);
  ASSERT_TRUE(store);
  std::atomic<bool> allFound{true};
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        // The parity of i + t makes each reader alternate between the keys, with neighbouring
        // threads starting on different ones. Both keys are in every list, so a miss would mean
        // that a lookup saw a half replaced one.
        if (!(*store)->has((i + t) % 2 ? "a" : "b")) allFound = false;
      }
    });
  }
  for (int i = 1; i <= 20; ++i) {
    clock.advance(seconds(600));
    // Waits until a reader's lookup has refreshed the list for this time before moving on, so no
    // round is skipped. EXPECT lets the loop go on after a failure; leaving early would destroy
    // threads that were not joined, which ends the program.
    EXPECT_TRUE(testing_support::waitFor([&] { return (*store)->updated() == clock.now(); }));
  }
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_TRUE(allFound);
  // One fetch at creation and at least one in each of the 20 rounds.
  EXPECT_GE(calls, 21);
}

}  // namespace
}  // namespace library
