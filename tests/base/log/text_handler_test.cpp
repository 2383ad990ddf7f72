/*
 * Checks the exact line a TextHandler writes for a record: time, level, source and message, then
 * bound attributes, then the record's own. The fixture fixes the time zone and the record time, so
 * head() can build the expected start of a line and a test adds only the attribute part. line()
 * sends a record through handle() and returns the newest block in the shared MemoryWriter, while
 * two tests call format() and skip the writer. Where a line number is expected, one source
 * location feeds both the record and head().
 */
#include "base/log/text_handler.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "log_test_support.h"

namespace base::log {
namespace {

using namespace std::chrono_literals;
using testing::fixedTime;
using testing::makeRecord;
using testing::MemoryWriter;
using testing::ScopedTimeZone;

class TextHandlerTest : public ::testing::Test {
 protected:
  // The line up to and including "msg=", for a record made at `source`.
  static std::string head(std::string_view level, std::string_view msg, const std::source_location& source) {
    // The message is inserted as given, so callers pass it in its written form, with quotes and
    // escapes where the handler would add them.
    return fmt::format("time=2026-03-23T11:12:38.750+01:00 level={} source=text_handler_test.cpp:{} msg={}",
                       level, source.line(), msg);
  }

  std::string line(const Handler& handler, std::initializer_list<Attr> attrs,
                   const std::source_location& source, Level level = Level::info) {
    // makeRecord takes a span, so this named vector keeps the attributes alive until handle() has
    // returned.
    std::vector<Attr> list(attrs);
    Record record = makeRecord(level, "worker launched", list, source);
    EXPECT_TRUE(handler.handle(record));
    std::vector<std::string> blocks = writer->blocks();
    // Earlier calls in the same test leave their blocks in the writer, so the last one belongs to
    // this record. If nothing was written, the empty string makes the caller's comparison fail
    // instead of calling back() on an empty vector.
    return blocks.empty() ? std::string() : blocks.back();
  }

  // As the first member it is set before the handler exists and restored after the handler is
  // destroyed.
  ScopedTimeZone zone{"TST-1"};
  std::shared_ptr<MemoryWriter> writer = std::make_shared<MemoryWriter>();
  TextHandler handler{writer, Level::debug};
};

TEST_F(TextHandlerTest, writesEveryValueKindInItsTextForm) {
  struct Case {
    Value value;
    std::string text;
  };
  // Quotes depend on the finished text, not on the kind of value: the list of two gives [videos
  // shorts], whose space calls for quotes, while the empty list gives a bare []. The double 0.1 +
  // 0.2 keeps all 17 digits needed to read back the same number. A null C string becomes (null),
  // and a lazy value is written as what it computes to.
  const std::vector<Case> cases = {
      {Value("plain"), "plain"},
      {Value(std::string("D:\\Videos\\clip.mp4")), "D:\\Videos\\clip.mp4"},
      {Value(static_cast<const char*>(nullptr)), "(null)"},
      {Value(std::filesystem::path("/tmp/work dir")), "\"/tmp/work dir\""},
      {Value(-42), "-42"},
      {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Value(2.5), "2.5"},
      {Value(0.1 + 0.2), "0.30000000000000004"},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(90s), "1m30s"},
      {Value(1500us), "1.5ms"},
      {Value(fixedTime()), "2026-03-23T11:12:38.750+01:00"},
      {Value(wrap(Error("disk I/O error"), "failed to open database")),
       "\"failed to open database: disk I/O error\""},
      {Value(Error("eof")), "eof"},
      {Value(std::vector<std::string>{"videos", "shorts"}), "\"[videos shorts]\""},
      {Value(std::vector<std::string>{}), "[]"},
      {Value::lazy([] { return Value(7); }), "7"},
  };
  for (const Case& c : cases) {
    // Taken once and used for both the record and the expected text, so moving this code does not
    // break the comparison.
    auto here = std::source_location::current();
    EXPECT_EQ(line(handler, {{"v", c.value}}, here),
              head("INFO", "\"worker launched\"", here) + " v=" + c.text + "\n");
  }
}

TEST_F(TextHandlerTest, namesEveryLevel) {
  const std::pair<Level, const char*> cases[] = {
      {Level::debug, "DEBUG"}, {Level::info, "INFO"}, {Level::warn, "WARN"}, {Level::error, "ERROR"}};
  for (auto [level, name] : cases) {
    auto here = std::source_location::current();
    // Without attributes the newline follows the message directly, with no trailing space.
    EXPECT_EQ(line(handler, {}, here, level), head(name, "\"worker launched\"", here) + "\n");
  }
}

TEST_F(TextHandlerTest, quotesAndEscapesValuesThatCouldForgeALineOrAKey) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"a=b", "\"a=b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"ok\ntime=x level=ERROR msg=forged", "\"ok\\ntime=x level=ERROR msg=forged\""},
      {"cr\rlf", "\"cr\\rlf\""},
      {"tab\there", "\"tab\\there\""},
      {std::string("nul\0byte", 8), "\"nul\\x00byte\""},
      {"bell\a\x1b[31m", "\"bell\\a\\x1b[31m\""},
      {"del\x7f", "\"del\\x7f\""},
      // A backslash alone is printable; it only escapes inside quotes.
      {"back\\slash", "back\\slash"},
      {"quote\\\" space", "\"quote\\\\\\\" space\""},
      // Printable characters beyond ASCII stay as they are.
      {"\u00b5s-\u00e9t\u00e9-\U0001F600", "\u00b5s-\u00e9t\u00e9-\U0001F600"},
      {"no\u00a0break", "\"no\\u00a0break\""},
      {"line\u2028sep", "\"line\\u2028sep\""},
      {"rtl\u202eoverride", "\"rtl\\u202eoverride\""},
      {"tag\U000E0001", "\"tag\\U000e0001\""},
      {"bad\xff", "\"bad\\xff\""},
      {"overlong\xc0\xaf", "\"overlong\\xc0\\xaf\""},
      {"surrogate\xed\xa0\x80", "\"surrogate\\xed\\xa0\\x80\""},
      {"cut\xe2\x82", "\"cut\\xe2\\x82\""},
  };
  for (const auto& [value, written] : cases) {
    auto here = std::source_location::current();
    std::string got = line(handler, {{"v", value}}, here);
    EXPECT_EQ(got, head("INFO", "\"worker launched\"", here) + " v=" + written + "\n") << value;
    // The first newline is also the last character, so a value cannot start a second line.
    EXPECT_EQ(got.find('\n'), got.size() - 1) << value;
  }
}

TEST_F(TextHandlerTest, quotesKeysAndMessagesByTheSameRule) {
  auto here = std::source_location::current();
  // The empty key is written as "" because its value is 3; an empty key alone does not drop an
  // attribute.
  std::vector<Attr> attrs = {{"a b", 1}, {"k=v", 2}, {"", 3}, {"x\ny", 4}, {"plain_key", 5}};
  Record record = makeRecord(Level::warn, "msg=\"forged\"\nlevel=ERROR", attrs, here);
  EXPECT_EQ(handler.format(record), head("WARN", "\"msg=\\\"forged\\\"\\nlevel=ERROR\"", here) +
                                        " \"a b\"=1 \"k=v\"=2 \"\"=3 \"x\\ny\"=4 plain_key=5\n");
}

TEST_F(TextHandlerTest, leavesOutEmptyAttributesAndGroups) {
  auto here = std::source_location::current();
  // The attribute with both key and value empty disappears, as does the group without members. The
  // key kept has an empty value but stays, written with a pair of quotes.
  EXPECT_EQ(line(handler, {{"", ""}, {"kept", ""}, {"g", Value::group({})}, {"z", 1}}, here),
            head("INFO", "\"worker launched\"", here) + " kept=\"\" z=1\n");
}

TEST_F(TextHandlerTest, writesBoundAttributesFirstInTheOrderTheyWereAdded) {
  // The vectors are temporaries that end with this statement, so the derived handler cannot rely
  // on the spans it was given. The second call adds to the attributes of the first instead of
  // replacing them.
  HandlerPtr derived = handler.withAttrs(std::vector<Attr>{{"worker_id", 3}, {"repo", "channel"}})
                           ->withAttrs(std::vector<Attr>{{"youtube_id", "dQw4w9WgXcQ"}});
  auto here = std::source_location::current();
  EXPECT_EQ(line(*derived, {{"status", "downloading"}, {"count", 2}}, here),
            head("INFO", "\"worker launched\"", here) +
                " worker_id=3 repo=channel youtube_id=dQw4w9WgXcQ status=downloading count=2\n");

  // The handler it came from is unchanged.
  here = std::source_location::current();
  EXPECT_EQ(line(handler, {{"status", "x"}}, here),
            head("INFO", "\"worker launched\"", here) + " status=x\n");
}

TEST_F(TextHandlerTest, writesGroupMembersUnderTheGroupName) {
  // Area is bound before any group and stays bare; id comes after job and becomes job.id. The
  // empty group name adds no level, so step follows job directly and later keys start with
  // job.step.
  HandlerPtr derived = handler.withAttrs(std::vector<Attr>{{"area", "housekeeping"}})
                           ->withGroup("job")
                           ->withAttrs(std::vector<Attr>{{"id", 7}})
                           ->withGroup("")
                           ->withGroup("step");
  auto here = std::source_location::current();
  // Inside limits, the group with the empty name is merged into its parent: min becomes
  // job.step.limits.min, with no extra dot.
  EXPECT_EQ(
      line(*derived,
           {{"name", "cutoff"}, {"limits", Value::group({{"max", 5}, {"", Value::group({{"min", 1}})}})}},
           here),
      head("INFO", "\"worker launched\"", here) +
          " area=housekeeping job.id=7 job.step.name=cutoff job.step.limits.max=5 job.step.limits.min=1\n");
}

TEST_F(TextHandlerTest, leavesOutTheSourceWhenTheRecordHasNone) {
  // A default-built source_location stands for no place, and the whole source key is dropped
  // rather than written empty.
  Record record = makeRecord(Level::info, "m", {}, std::source_location());
  EXPECT_EQ(handler.format(record), "time=2026-03-23T11:12:38.750+01:00 level=INFO msg=m\n");
}

TEST_F(TextHandlerTest, acceptsLevelsFromItsMinimumUp) {
  TextHandler warnAndUp(writer, Level::warn);
  EXPECT_FALSE(warnAndUp.enabled(Level::debug));
  EXPECT_FALSE(warnAndUp.enabled(Level::info));
  EXPECT_TRUE(warnAndUp.enabled(Level::warn));
  EXPECT_TRUE(warnAndUp.enabled(Level::error));
  // Derived handlers keep the minimum level of the handler they came from.
  EXPECT_TRUE(warnAndUp.withAttrs(std::vector<Attr>{{"a", 1}})->enabled(Level::warn));
  EXPECT_FALSE(warnAndUp.withGroup("g")->enabled(Level::info));
}

TEST_F(TextHandlerTest, writesEachLineAsOneBlock) {
  std::vector<Attr> attrs = {{"a", "x\ny"}};
  ASSERT_TRUE(handler.handle(makeRecord(Level::info, "one", attrs)));
  ASSERT_TRUE(handler.handle(makeRecord(Level::info, "two", attrs)));
  std::vector<std::string> blocks = writer->blocks();
  // MemoryWriter stores one block per write() call, so two blocks for two records show that a line
  // is not written in pieces, which other threads' lines could otherwise split.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_TRUE(blocks[0].ends_with("msg=one a=\"x\\ny\"\n"));
  EXPECT_TRUE(blocks[1].ends_with("msg=two a=\"x\\ny\"\n"));
}

}  // namespace
}  // namespace base::log
