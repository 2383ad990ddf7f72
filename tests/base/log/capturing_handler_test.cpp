/*
 * Exercises a log handler that keeps records in memory so that tests can look at them. The fixture
 * and its logger share one sink: whatever is logged through that logger, or through one derived
 * from it, can be found there by message. Attributes can be read back as typed values or as text,
 * and open groups appear as dotted prefixes on their keys.
 */
#include "base/log/capturing_handler.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/log/logger.h"

namespace base::log {
namespace {

using namespace std::chrono_literals;

class CapturingHandlerTest : public ::testing::Test {
 protected:
  // Must stay above logger, which is initialised from it.
  std::shared_ptr<CapturingHandler> sink = std::make_shared<CapturingHandler>();
  Logger logger{sink};
};

TEST_F(CapturingHandlerTest, keepsLevelMessageAttributesAndSource) {
  Error err = wrap(Error("no space left on device"), "failed to write package");
  Logger worker = logger.with({{"worker_id", 2}});
  // Has to stay directly above the warn call, since the expected source line is this one plus one.
  auto here = std::source_location::current();
  worker.warn("failed to increment retry count",
              {{"video_id", std::int64_t{17}}, {"err", err}, {"late", 250ms}});

  auto record = sink->find("failed to increment retry count");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->level, Level::warn);
  EXPECT_EQ(record->source.line(), here.line() + 1);
  // One attribute bound by with() and three given in the call.
  EXPECT_EQ(record->attrs.size(), 4u);
  EXPECT_EQ(*record->attr("worker_id"), Value(2));
  EXPECT_EQ(*record->attr("video_id"), Value(17u));  // integers compare by value
  EXPECT_EQ(record->attr("err")->error().text(), "failed to write package: no space left on device");
  EXPECT_EQ(record->attr("late")->duration(), 250ms);
  EXPECT_EQ(record->text("late"), "250ms");
  // text() gives "" for a missing key, so only has() or attr() can tell a missing attribute from
  // an empty one.
  EXPECT_FALSE(record->has("missing"));
  EXPECT_EQ(record->attr("missing"), nullptr);
  EXPECT_EQ(record->text("missing"), "");
}

TEST_F(CapturingHandlerTest, findsRecordsByMessage) {
  logger.info("worker launched", {{"worker_id", 0}});
  logger.info("other");
  logger.info("worker launched", {{"worker_id", 1}});

  // With two records of the same message, find returns the earlier one; findAll returns both in
  // the order they were logged.
  EXPECT_EQ(sink->find("worker launched")->text("worker_id"), "0");
  std::vector<CapturedRecord> launched = sink->findAll("worker launched");
  ASSERT_EQ(launched.size(), 2u);
  EXPECT_EQ(launched[1].text("worker_id"), "1");
  EXPECT_FALSE(sink->find("never logged"));
  EXPECT_EQ(sink->records().size(), 3u);

  sink->clear();
  EXPECT_TRUE(sink->records().empty());
}

TEST_F(CapturingHandlerTest, derivedLoggersShareTheRecords) {
  logger.with({{"repo", "channel"}})
      .withGroup("job")
      .with({{"id", 9}})
      .info("channel added", {{"title", "t"}});
  auto record = sink->find("channel added");
  ASSERT_TRUE(record);
  // repo was bound before the group was opened and keeps its plain key. The id bound afterwards
  // and the title given in the call both get the "job." prefix.
  EXPECT_EQ(record->text("repo"), "channel");
  EXPECT_EQ(record->text("job.id"), "9");
  EXPECT_EQ(record->text("job.title"), "t");
}

TEST_F(CapturingHandlerTest, aKeyGivenTwiceKeepsItsLastValue) {
  logger.with({{"source", "bound"}}).error("frontend error reported", {{"source", "frontend"}});
  // The value given in the call comes after the bound one and wins.
  EXPECT_EQ(sink->find("frontend error reported")->text("source"), "frontend");
}

TEST_F(CapturingHandlerTest, appliesItsMinimumLevel) {
  // The minimum is inclusive: a record at warn itself is kept.
  auto warnings = std::make_shared<CapturingHandler>(Level::warn);
  Logger l(warnings);
  l.info("dropped");
  l.warn("kept");
  EXPECT_FALSE(warnings->find("dropped"));
  EXPECT_TRUE(warnings->find("kept"));
}

}  // namespace
}  // namespace base::log
