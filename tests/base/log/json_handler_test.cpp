/*
 * Checks the exact JSON line that the handler writes for a record: head, bound attributes, then
 * the record's own, with open groups as nested objects. The fixture sets a fixed time zone and
 * collects output in memory, so whole lines can be compared. Further tests cover escaping, numbers
 * outside JSON and empty groups.
 */
#include "base/log/json_handler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "log_test_support.h"

namespace base::log {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using testing::fixedTime;
using testing::makeRecord;
using testing::MemoryWriter;
using testing::ScopedTimeZone;

// The start of the line, with the object left open; each expected text adds the attributes and the
// closing brace. The offset +01:00 comes from the fixture's time zone.
constexpr const char* kHead =
    R"({"time":"2026-03-23T11:12:38+01:00","level":"INFO","msg":"zentriupdate started")";

class JsonHandlerTest : public ::testing::Test {
 protected:
  // Sends one record through h and returns the last block written, or an empty string if there is
  // none. h must be handler or derived from it, because the result is read from the writer they
  // share.
  std::string format(const Handler& h, std::vector<Attr> attrs, Level level = Level::info,
                     std::string_view msg = "zentriupdate started") {
    EXPECT_TRUE(h.handle(makeRecord(level, msg, attrs)));
    std::vector<std::string> blocks = writer->blocks();
    return blocks.empty() ? std::string() : blocks.back();
  }

  // In POSIX zone strings the sign is reversed: TST-1 lies one hour east of UTC.
  ScopedTimeZone zone{"TST-1"};
  std::shared_ptr<MemoryWriter> writer = std::make_shared<MemoryWriter>();
  JsonHandler handler{writer, Level::debug};
};

TEST_F(JsonHandlerTest, writesEveryValueKindAsItsJsonForm) {
  // withAttrs returns a new handler and the bound attribute is written ahead of the record's own.
  HandlerPtr withApp = handler.withAttrs(std::vector<Attr>{{"app", "zentriupdate"}});
  std::string line = format(*withApp, {
                                          {"asset", "C:\\tmp\\new.exe"},
                                          {"waitPID", 4242},
                                          {"offset", -7},
                                          {"size", std::numeric_limits<std::uint64_t>::max()},
                                          {"ratio", 0.25},
                                          {"restart", false},
                                          {"elapsed", 1500ms},
                                          {"at", fixedTime()},
                                          {"err", wrap(Error("access denied"), "failed to replace target")},
                                          {"args", std::vector<std::string>{"--minimized", "a b"}},
                                          {"none", std::vector<std::string>{}},
                                          {"job", Value::group({{"id", 5}, {"name", "swap"}})},
                                          {"later", Value::lazy([] { return Value("computed"); })},
                                      });
  // Durations are written as whole nanoseconds, so 1500ms becomes 1500000000. The "at" value keeps
  // its fraction .75 although the record time is cut to seconds, and the largest uint64_t keeps
  // all its digits. The lazy value is written as its result.
  EXPECT_EQ(line,
            std::string(kHead) +
                R"(,"app":"zentriupdate","asset":"C:\\tmp\\new.exe","waitPID":4242,"offset":-7,)"
                R"("size":18446744073709551615,"ratio":0.25,"restart":false,"elapsed":1500000000,)"
                R"("at":"2026-03-23T11:12:38.75+01:00","err":"failed to replace target: access denied",)"
                R"("args":["--minimized","a b"],"none":[],"job":{"id":5,"name":"swap"},"later":"computed"})"
                "\n");
}

TEST_F(JsonHandlerTest, writesTheRecordTimeInWholeSecondsWithZForUtc) {
  // Replaces the fixture's zone for this test: 11:12:38+01:00 is 10:12:38 in UTC.
  ScopedTimeZone utc("UTC0");
  EXPECT_EQ(format(handler, {}, Level::warn, "m"),
            "{\"time\":\"2026-03-23T10:12:38Z\",\"level\":\"WARN\",\"msg\":\"m\"}\n");
}

TEST_F(JsonHandlerTest, escapesStringsSoThatNoInputBreaksTheLine) {
  // The sv suffix keeps the full length; as a plain C string the value would end at the \0.
  std::string line = format(handler, {{"v", "q\" b\\ n\n r\r t\t nul\0 esc\x1b del\x7f"sv},
                                      {"u", "\u00b5 \u2028 \u2029 <>&"},
                                      {"bad", "x\xff\xc0\xafy"},
                                      {"key \"\n", 1}});
  // The byte 7f, the µ and the characters <>& pass through as they are, while U+2028 and U+2029
  // are escaped. The three bad bytes ff, c0 and af each become one U+FFFD. Keys are escaped like
  // values.
  EXPECT_EQ(line, std::string(kHead) + R"(,"v":"q\" b\\ n\n r\r t\t nul\u0000 esc\u001b del)" + "\x7f" +
                      R"(","u":"µ \u2028 \u2029 <>&","bad":"x)" + "\ufffd\ufffd\ufffd" +
                      R"(y","key \"\n":1})" + "\n");
  // The first line feed is also the last character, so the record takes exactly one line.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST_F(JsonHandlerTest, writesNumbersThatJsonCannotHoldAsStrings) {
  // JSON has no notation for NaN or infinity, so they are written as quoted text and the line
  // remains valid JSON.
  EXPECT_EQ(format(handler, {{"a", std::nan("")},
                             {"b", std::numeric_limits<double>::infinity()},
                             {"c", -std::numeric_limits<double>::infinity()}}),
            std::string(kHead) + R"(,"a":"NaN","b":"+Inf","c":"-Inf"})" + "\n");
}

TEST_F(JsonHandlerTest, nestsAttributesOfOpenGroupsAndClosesThem) {
  // app is bound before the group opens and stays outside it; name is bound afterwards and goes
  // inside, ahead of the record's path.
  HandlerPtr grouped = handler.withAttrs(std::vector<Attr>{{"app", "zentriupdate"}})
                           ->withGroup("step")
                           ->withAttrs(std::vector<Attr>{{"name", "replace"}});
  EXPECT_EQ(format(*grouped, {{"path", "/x"}}),
            std::string(kHead) + R"(,"app":"zentriupdate","step":{"name":"replace","path":"/x"}})" + "\n");
  // The group is still written without record attributes, because name was bound in it.
  EXPECT_EQ(format(*grouped, {}),
            std::string(kHead) + R"(,"app":"zentriupdate","step":{"name":"replace"}})" + "\n");

  // A group with nothing in it is left out.
  HandlerPtr empty = handler.withGroup("outer")->withGroup("inner");
  EXPECT_EQ(format(*empty, {}), std::string(kHead) + "}\n");
  // An attribute with empty key and empty value and a group without members both count as nothing,
  // so the open groups stay out.
  EXPECT_EQ(format(*empty, {{"", ""}, {"g", Value::group({})}}), std::string(kHead) + "}\n");
  // A single attribute brings in both enclosing groups, and each of them needs its own closing
  // brace.
  EXPECT_EQ(format(*empty, {{"a", 1}}), std::string(kHead) + R"(,"outer":{"inner":{"a":1}}})" + "\n");

  // A group without a name adds its members where it stands.
  EXPECT_EQ(format(handler, {{"", Value::group({{"a", 1}, {"b", 2}})}, {"c", 3}}),
            std::string(kHead) + R"(,"a":1,"b":2,"c":3})" + "\n");
}

TEST_F(JsonHandlerTest, neverWritesTheSource) {
  std::string line = format(handler, {});
  EXPECT_EQ(line.find("source"), std::string::npos);
  // Comparing the whole line also rules out the source under any other key.
  EXPECT_EQ(line, std::string(kHead) + "}\n");
}

}  // namespace
}  // namespace base::log
