/*
 * Turns log records into crash events without a logger, client or service, and checks what each
 * event holds. The record's level decides whether there is an event at all, and whether an error
 * attribute becomes the exception or stays text among the extras. The other attributes become JSON
 * extras under dotted names. The tests go through eventOf and stop if it returns nothing before
 * they look inside.
 */
#include "desktopapp/crash_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "base/log/log_test_support.h"

namespace desktopapp {
namespace {

using namespace std::chrono_literals;
using base::log::Attr;
using base::log::Level;
using base::log::Value;

// Bound attributes and groups are passed beside the record, since they belong to the logger and
// not to the single log call. An empty result means the record is not reported.
std::optional<CrashEvent> eventOf(Level level, std::string_view message, std::vector<Attr> attrs,
                                  std::vector<Attr> bound = {}, std::vector<std::string> groups = {}) {
  base::log::Record record = base::log::testing::makeRecord(level, message, attrs);
  return crashEventFromRecord(record, bound, groups);
}

TEST(CrashRecordTest, warningWithAnErrorIsAMessageCarryingTheErrorText) {
  auto event = eventOf(Level::warn, "  failed to increment retry count ",
                       {{"video_id", 42}, {"err", base::wrap(base::Error("busy"), "update")}});
  ASSERT_TRUE(event);
  EXPECT_EQ(event->level, CrashLevel::warning);
  EXPECT_FALSE(event->exception);
  EXPECT_EQ(event->message, "failed to increment retry count");
  // A missing key would be inserted as null by this lookup, so the comparison fails instead of
  // throwing.
  EXPECT_EQ(event->extras["err"], "update: busy");
  EXPECT_EQ(event->extras["video_id"], 42);
  EXPECT_EQ(event->time, base::log::testing::fixedTime());
}

TEST(CrashRecordTest, errorWithAnErrorIsThatException) {
  base::Error cause("disk I/O error");
  auto event = eventOf(Level::error, "", {{"Error", base::wrap(cause, "failed to open database")}});
  ASSERT_TRUE(event);
  EXPECT_EQ(event->level, CrashLevel::error);
  ASSERT_TRUE(event->exception);
  EXPECT_EQ(event->exception->text(), "failed to open database: disk I/O error");
  // Matching text could come from a mere copy of the words; this checks that the cause can still
  // be identified through the wrapping.
  EXPECT_TRUE(base::is(*event->exception, cause));
}

TEST(CrashRecordTest, errorWithoutAUsableErrorIsAMessage) {
  // None of these values counts as an error, and the record has no message either, so the event
  // falls back to a fixed text.
  for (const Value& value : {Value("<nil>"), Value(""), Value("  ")}) {
    auto event = eventOf(Level::error, "", {{"error", value}});
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->exception) << value.toString();
    EXPECT_EQ(event->message, "log event");
  }
  auto textual = eventOf(Level::error, "", {{"err", "quota exceeded"}});
  ASSERT_TRUE(textual && textual->exception);
  EXPECT_EQ(textual->exception->text(), "quota exceeded") << "a text under err is an error too";
}

TEST(CrashRecordTest, onlyTheFirstErrorAttributeCounts) {
  auto event =
      eventOf(Level::error, "two errors", {{"err", base::Error("first")}, {"error", base::Error("second")}});
  ASSERT_TRUE(event && event->exception);
  EXPECT_EQ(event->exception->text(), "first");
  EXPECT_EQ(event->extras["error"], "second");
}

TEST(CrashRecordTest, extrasAreNamedByGroupsWithAttrForAnEmptyKey) {
  // Names are joined from the outside in: group pool, attribute job and key id give pool.job.id. A
  // key of blanks is treated like an empty one.
  auto event = eventOf(Level::warn, "m", {{"job", Value::group({{"id", 7}, {"", 1}})}, {" ", "blank key"}},
                       /*bound=*/{{"worker_id", 3}}, /*groups=*/{"pool"});
  ASSERT_TRUE(event);
  EXPECT_EQ(event->extras["pool.worker_id"], 3);
  EXPECT_EQ(event->extras["pool.job.id"], 7);
  EXPECT_EQ(event->extras["pool.job.attr"], 1);
  EXPECT_EQ(event->extras["pool.attr"], "blank key");
  EXPECT_EQ(event->extras.begin().key(), "pool.worker_id") << "bound attributes come first";
}

TEST(CrashRecordTest, extraValuesKeepTheirKind) {
  // POSIX zone strings count westward, so TST-1 is one hour east of UTC and the time below ends in
  // +01:00.
  base::log::testing::ScopedTimeZone zone("TST-1");
  auto event = eventOf(Level::warn, "m",
                       {{"ok", true},
                        {"ratio", 2.5},
                        {"big", uint64_t{18446744073709551615u}},
                        {"wait", 90s},
                        {"at", base::log::testing::fixedTime()},
                        {"tabs", std::vector<std::string>{"videos", "shorts"}},
                        {"lazy", Value::lazy([] { return Value(5); })}});
  ASSERT_TRUE(event);
  EXPECT_EQ(event->extras["ok"], true);
  EXPECT_EQ(event->extras["ratio"], 2.5);
  EXPECT_EQ(event->extras["big"], 18446744073709551615u);
  EXPECT_EQ(event->extras["wait"], "1m30s");
  EXPECT_EQ(event->extras["at"], "2026-03-23T11:12:38.75+01:00");
  EXPECT_EQ(event->extras["tabs"], nlohmann::ordered_json::array({"videos", "shorts"}));
  EXPECT_EQ(event->extras["lazy"], 5);
}

TEST(CrashRecordTest, sourceIsAddedAndRecordsBelowWarningAreNot) {
  auto event = eventOf(Level::warn, "m", {});
  ASSERT_TRUE(event);
  EXPECT_EQ(event->extras["source.file"], "crash_record_test.cpp");
  EXPECT_TRUE(event->extras["source.line"].is_number());
  EXPECT_TRUE(event->extras.contains("source.function"));
  // The level alone decides: an error attribute does not lift an info record into a report.
  EXPECT_FALSE(eventOf(Level::info, "m", {{"err", base::Error("x")}}));
  EXPECT_FALSE(eventOf(Level::debug, "m", {}));
}

}  // namespace
}  // namespace desktopapp
