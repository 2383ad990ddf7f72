/*
 * Checks the default logger shared by the whole process and the free functions that log through
 * it. Since setDefaultLogger changes global state, the fixture remembers the logger in place
 * before each test and puts it back afterwards. The tests install capturing sinks and look at
 * which sink received which record.
 */
#include "base/log/default_logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/log/capturing_handler.h"
#include "base/log/text_handler.h"

namespace base::log {
namespace {

class DefaultLoggerTest : public ::testing::Test {
 protected:
  void TearDown() override { setDefaultLogger(previous); }
  // Initialised when the fixture is built, so it is taken before the test body can install another
  // logger.
  Logger previous = defaultLogger();
};

TEST_F(DefaultLoggerTest, startsAsTextAtInfoAndUp) {
  Logger initial = defaultLogger();
  // The cast gives null for any other handler type. The test depends on the other tests having
  // restored the logger.
  EXPECT_NE(dynamic_cast<const TextHandler*>(initial.handler().get()), nullptr);
  EXPECT_TRUE(initial.enabled(Level::info));
  EXPECT_FALSE(initial.enabled(Level::debug));
}

TEST_F(DefaultLoggerTest, freeFunctionsLogThroughTheInstalledLoggerFromTheCallingPlace) {
  auto sink = std::make_shared<CapturingHandler>();
  setDefaultLogger(Logger(sink));
  // Keep this directly above the info call: the expected source line is counted from here.
  auto here = std::source_location::current();
  info("migrations applied", {{"count", 0}});
  debug("d");
  warn("w");
  error("e", {{"err", Error("boom")}});

  auto record = sink->find("migrations applied");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->level, Level::info);
  EXPECT_EQ(record->text("count"), "0");
  EXPECT_EQ(record->source.line(), here.line() + 1);
  EXPECT_EQ(sink->find("d")->level, Level::debug);
  EXPECT_EQ(sink->find("w")->level, Level::warn);
  EXPECT_EQ(sink->find("e")->text("err"), "boom");
}

TEST_F(DefaultLoggerTest, loggersTakenBeforeAReplacementKeepTheirHandler) {
  auto first = std::make_shared<CapturingHandler>();
  auto second = std::make_shared<CapturingHandler>();
  setDefaultLogger(Logger(first));
  // A derived logger holds on to the handler it came from, so the replacement below does not
  // redirect it.
  Logger taken = defaultLogger().with({{"k", 1}});
  setDefaultLogger(Logger(second));
  taken.info("old");
  info("new");
  EXPECT_TRUE(first->find("old"));
  EXPECT_FALSE(first->find("new"));
  EXPECT_TRUE(second->find("new"));
}

TEST_F(DefaultLoggerTest, replacingWhileOtherThreadsLogLosesNoRecord) {
  constexpr int kThreads = 8;
  constexpr int kRecords = 500;
  // Keeps every sink ever installed, because records are spread over all of them. Only the main
  // thread touches this vector.
  std::vector<std::shared_ptr<CapturingHandler>> sinks{std::make_shared<CapturingHandler>()};
  setDefaultLogger(Logger(sinks.front()));

  // Counts the threads still logging; the main thread goes on replacing the logger until it
  // reaches zero. Declared before the threads, which refer to it.
  std::atomic<int> running = kThreads;
  std::vector<std::jthread> loggers;
  for (int t = 0; t < kThreads; ++t) {
    loggers.emplace_back([&running, t] {
      for (int i = 0; i < kRecords; ++i) info("tick", {{"thread", t}, {"seq", i}});
      --running;
    });
  }
  while (running > 0) {
    sinks.push_back(std::make_shared<CapturingHandler>());
    setDefaultLogger(Logger(sinks.back()));
    std::this_thread::yield();
  }
  // Destroying the jthreads joins them before the records are counted.
  loggers.clear();

  std::size_t total = 0;
  for (const auto& sink : sinks) total += sink->records().size();
  // 8 * 500 = 4000 records in all, whichever sink each one landed in.
  EXPECT_EQ(total, static_cast<std::size_t>(kThreads * kRecords));
}

}  // namespace
}  // namespace base::log
