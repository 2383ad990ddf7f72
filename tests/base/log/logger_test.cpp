/*
 * Checks what a Logger hands to its handler: level filtering, lazy values, bound attributes and
 * groups, the call site and the logger without a handler. Most tests log through the fixture's
 * logger and then look the record up by its message in the capturing handler behind it. A counting
 * handler takes that place where the number of calls matters, and a text handler over a
 * MemoryWriter where the written order matters. Lazy values built by counted() show through a
 * counter when and how often they were computed.
 */
#include "base/log/logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/log/capturing_handler.h"
#include "base/log/fanout_handler.h"
#include "base/log/text_handler.h"
#include "log_test_support.h"

namespace base::log {
namespace {

using namespace std::chrono_literals;

// Counts what a logger asks of its handler.
class CountingHandler final : public Handler {
 public:
  explicit CountingHandler(Level minLevel) : minLevel_(minLevel) {}
  bool enabled(Level level) const override {
    ++enabledCalls;
    return level >= minLevel_;
  }
  [[nodiscard]] Status handle(const Record&) const override {
    ++handleCalls;
    return ok();
  }
  // Returning no handler is enough here, since the logger built on this class is never derived
  // from with with() or withGroup().
  HandlerPtr withAttrs(std::span<const Attr>) const override { return nullptr; }
  HandlerPtr withGroup(std::string_view) const override { return nullptr; }

  // Mutable because the overridden methods that count are const.
  mutable std::atomic<int> enabledCalls = 0;
  mutable std::atomic<int> handleCalls = 0;

 private:
  Level minLevel_;
};

// A value whose computing is counted.
Value counted(std::atomic<int>& computed) {
  // The counter is captured by reference, so it must outlive every logger or record that may still
  // compute the value.
  return Value::lazy([&computed] {
    ++computed;
    return Value("expensive");
  });
}

class LoggerTest : public ::testing::Test {
 protected:
  // Declared before logger because members are initialized in declaration order and logger is
  // built from it.
  std::shared_ptr<CapturingHandler> sink = std::make_shared<CapturingHandler>(Level::info);
  Logger logger{sink};
};

TEST_F(LoggerTest, disabledLevelComputesAndFormatsNothing) {
  std::atomic<int> computed = 0;
  auto counting = std::make_shared<CountingHandler>(Level::info);
  Logger quiet(counting);

  quiet.debug("metadata worker waiting for backoff", {{"remaining", counted(computed)}});
  // The level is asked for once; debug is below info, so handle() is not reached and the lazy
  // value stays uncomputed.
  EXPECT_EQ(counting->enabledCalls, 1);
  EXPECT_EQ(counting->handleCalls, 0);
  EXPECT_EQ(computed, 0);

  logger.debug("metadata worker waiting for backoff", {{"remaining", counted(computed)}});
  EXPECT_EQ(computed, 0);
  EXPECT_TRUE(sink->records().empty());

  // Info meets the sink's minimum, so the value is now computed, and exactly once.
  logger.info("metadata worker waiting for backoff", {{"remaining", counted(computed)}});
  EXPECT_EQ(computed, 1);
  EXPECT_EQ(sink->find("metadata worker waiting for backoff")->text("remaining"), "expensive");
}

TEST_F(LoggerTest, lazyValueIsComputedOncePerRecordForAllHandlers) {
  auto second = std::make_shared<CapturingHandler>();
  Logger both(std::make_shared<FanoutHandler>(std::vector<HandlerPtr>{sink, second}));
  std::atomic<int> computed = 0;
  // The lazy value sits inside a group, so resolving has to reach nested members too. Computing it
  // per handler would leave the counter at 2.
  both.warn("m", {{"g", Value::group({{"inner", counted(computed)}})}});
  EXPECT_EQ(computed, 1);
  EXPECT_EQ(sink->find("m")->text("g.inner"), "expensive");
  EXPECT_EQ(second->find("m")->text("g.inner"), "expensive");
}

TEST_F(LoggerTest, boundLazyValueIsComputedOnceWhenBound) {
  std::atomic<int> computed = 0;
  Logger tagged = logger.with({{"k", counted(computed)}});
  // Binding computes the value at once; both records below reuse the result and the counter stays
  // at 1.
  EXPECT_EQ(computed, 1);
  tagged.info("a");
  tagged.info("b");
  EXPECT_EQ(computed, 1);
  EXPECT_EQ(sink->find("b")->text("k"), "expensive");
}

TEST_F(LoggerTest, aThrowingLazyValueIsLoggedAsAnError) {
  // The exception must not leave info(): its text takes the value's place and the record is still
  // logged.
  logger.info("m", {{"v", Value::lazy([]() -> Value { throw std::runtime_error("boom"); })}});
  EXPECT_EQ(sink->find("m")->text("v"), "!ERROR: log value failed: boom");
}

TEST_F(LoggerTest, capturesTheCallingPlace) {
  // Keep this directly above the log call, because the check expects that call exactly one line
  // further down.
  auto here = std::source_location::current();
  logger.info("here");
  std::source_location source = sink->find("here")->source;
  EXPECT_EQ(baseName(source.file_name()), "logger_test.cpp");
  EXPECT_EQ(source.line(), here.line() + 1);
  EXPECT_STREQ(source.function_name(), here.function_name());
}

TEST_F(LoggerTest, levelMethodsLogAtTheirLevel) {
  logger.info("i");
  logger.warn("w");
  logger.error("e");
  logger.log(Level::warn, "l", {{"k", 1}});
  // A named vector, to cover passing attributes other than as a braced list.
  std::vector<Attr> gathered = {{"n", 2}};
  logger.log(Level::error, "s", gathered);
  EXPECT_EQ(sink->find("i")->level, Level::info);
  EXPECT_EQ(sink->find("w")->level, Level::warn);
  EXPECT_EQ(sink->find("e")->level, Level::error);
  EXPECT_EQ(sink->find("l")->text("k"), "1");
  EXPECT_EQ(sink->find("s")->text("n"), "2");
}

TEST_F(LoggerTest, withAddsAttributesInOrderBeforeTheRecordsOwn) {
  auto writer = std::make_shared<testing::MemoryWriter>();
  Logger text(std::make_shared<TextHandler>(writer, Level::debug));
  Logger worker = text.with({{"worker_id", 3}});
  Logger video = worker.with({{"youtube_id", "dQw4w9WgXcQ"}, {"tab", "videos"}});

  video.info("worker launched", {{"status", "picked"}});
  worker.info("worker exited");
  text.info("plain");

  std::vector<std::string> lines = writer->blocks();
  ASSERT_EQ(lines.size(), 3u);
  // Only the end is compared, since the start of the line holds the current time and the source
  // line.
  EXPECT_TRUE(lines[0].ends_with(
      " msg=\"worker launched\" worker_id=3 youtube_id=dQw4w9WgXcQ tab=videos status=picked\n"))
      << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" msg=\"worker exited\" worker_id=3\n")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with(" msg=plain\n")) << lines[2];
}

TEST_F(LoggerTest, withGroupQualifiesLaterAttributes) {
  // A group applies only to what follows it: area stays bare, while name and n become step.name
  // and step.n.
  logger.with({{"area", "housekeeping"}}).withGroup("step").with({{"name", "cutoff"}}).info("m", {{"n", 1}});
  auto record = sink->find("m");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->text("area"), "housekeeping");
  EXPECT_EQ(record->text("step.name"), "cutoff");
  EXPECT_EQ(record->text("step.n"), "1");
}

TEST_F(LoggerTest, defaultBuiltLoggerWritesNothing) {
  Logger none;
  EXPECT_FALSE(none.enabled(Level::error));
  none.error("dropped", {{"k", 1}});
  // Deriving from a logger without a handler gives another one without a handler, so chained calls
  // need no check.
  Logger derived = none.with({{"k", 1}}).withGroup("g");
  EXPECT_EQ(derived.handler(), nullptr);
  derived.error("dropped");
}

}  // namespace
}  // namespace base::log
