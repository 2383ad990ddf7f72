/*
 * Checks a handler that passes each record on to a list of other handlers. Every target applies
 * its own level, while bound attributes and groups have to reach all of them. The tests read the
 * results from memory writers and capturing sinks, and call the handler directly where its
 * returned status matters.
 */
#include "base/log/fanout_handler.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/log/capturing_handler.h"
#include "base/log/json_handler.h"
#include "base/log/logger.h"
#include "base/log/text_handler.h"
#include "log_test_support.h"

namespace base::log {
namespace {

using testing::FailingWriter;
using testing::MemoryWriter;

TEST(FanoutHandlerTest, offersEachRecordToEveryHandlerInOrderUnderItsOwnLevel) {
  // The JSON and text handlers write to the same writer, so the order of its blocks shows the
  // order in which the handlers were called.
  auto shared = std::make_shared<MemoryWriter>();
  auto debugCapture = std::make_shared<CapturingHandler>(Level::debug);
  Logger logger(std::make_shared<FanoutHandler>(std::vector<HandlerPtr>{
      std::make_shared<JsonHandler>(shared, Level::info),
      std::make_shared<TextHandler>(shared, Level::warn),
      debugCapture,
  }));

  logger.debug("d");
  logger.info("i");
  logger.warn("w");

  std::vector<std::string> lines = shared->blocks();
  // The info record passes only the JSON handler and the warning passes both, which makes 1 + 2 =
  // 3 blocks. The debug record reaches only the capturing sink.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("{") && lines[0].ends_with("\"msg\":\"i\"}\n")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("{") && lines[1].ends_with("\"msg\":\"w\"}\n")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("time=") && lines[2].ends_with(" msg=w\n")) << lines[2];
  EXPECT_EQ(debugCapture->records().size(), 3u);
}

TEST(FanoutHandlerTest, isEnabledWhenAnyHandlerIs) {
  FanoutHandler fanout(
      {std::make_shared<CapturingHandler>(Level::error), std::make_shared<CapturingHandler>(Level::info)});
  // The lowest minimum in the list decides: info is enough although the first handler wants error.
  EXPECT_FALSE(fanout.enabled(Level::debug));
  EXPECT_TRUE(fanout.enabled(Level::info));
}

TEST(FanoutHandlerTest, boundAttributesAndGroupsReachEveryHandler) {
  auto a = std::make_shared<CapturingHandler>();
  auto b = std::make_shared<CapturingHandler>();
  Logger logger(std::make_shared<FanoutHandler>(std::vector<HandlerPtr>{a, b}));
  logger.with({{"app", "zentriupdate"}}).withGroup("g").info("m", {{"k", 1}});
  // Each sink must see the bound attribute under its plain key and the one from the call under the
  // group's prefix.
  for (const auto& sink : {a, b}) {
    auto record = sink->find("m");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->text("app"), "zentriupdate");
    EXPECT_EQ(record->text("g.k"), "1");
  }
}

TEST(FanoutHandlerTest, aFailingHandlerNeitherStopsTheOthersNorHidesItsError) {
  auto after = std::make_shared<CapturingHandler>();
  FanoutHandler fanout({std::make_shared<TextHandler>(std::make_shared<FailingWriter>(), Level::info),
                        std::make_shared<JsonHandler>(std::make_shared<FailingWriter>(), Level::info),
                        after});
  // Called without a Logger so that the combined status can be read.
  Status st = fanout.handle(testing::makeRecord(Level::info, "m", {}));
  ASSERT_FALSE(st);
  // One "disk full" for each failing writer, joined by a line feed.
  EXPECT_EQ(st.error().text(), "disk full\ndisk full");
  // This sink stands last in the list, so it gets the record only if both failures before it were
  // passed over.
  EXPECT_TRUE(after->find("m"));
}

TEST(FanoutHandlerTest, withoutHandlersWritesNothing) {
  Logger logger(std::make_shared<FanoutHandler>(std::vector<HandlerPtr>{}));
  // With no target to accept a record, even the highest level used here is off.
  EXPECT_FALSE(logger.enabled(Level::error));
  logger.error("dropped");
  // Binding attributes must work on an empty list as well.
  logger.with({{"a", 1}}).error("dropped");
}

}  // namespace
}  // namespace base::log
