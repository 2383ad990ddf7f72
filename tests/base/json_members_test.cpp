/*
 * Checks how decodeJson fills C++ records from JSON text through from_json overloads and
 * readMember. Each from_json asks expectObject first and then reads one member per field;
 * decodeJson hands back either the filled record or an error. The overloads return nothing, so a
 * failure shows up only in what decodeJson returns. The tests compare fields on success and the
 * error text or kind on failure.
 */
#include "base/json_members.h"

#include <gtest/gtest.h>

namespace base {
namespace {

struct Item {
  std::string name;
  int32_t count = 0;
};

void from_json(const Json& json, Item& item) {
  if (!expectObject(json)) return;
  readMember(json, "name", item.name);
  readMember(json, "count", item.count);
}

struct Holder {
  // These starting values differ from empty, zero and false, so a test can tell a field that was
  // left alone from one that was reset.
  std::string text = "kept";
  int64_t number = 7;
  bool flag = true;
  std::optional<std::string> note = "old";
  std::vector<Item> items;
  ZonedTime when;
};

void from_json(const Json& json, Holder& holder) {
  if (!expectObject(json)) return;
  readMember(json, "text", holder.text);
  readMember(json, "number", holder.number);
  readMember(json, "flag", holder.flag);
  readMember(json, "note", holder.note);
  readMember(json, "items", holder.items);
  readMember(json, "when", holder.when);
}

TEST(JsonMembersTest, missingAndNullMembersLeaveFieldsAsTheyWereExceptOptionals) {
  // Two members are null and the rest are absent. Null keeps text at "kept" but clears the
  // optional, so "old" is gone.
  auto holder = decodeJson<Holder>(R"({"text": null, "note": null})");
  ASSERT_TRUE(holder) << holder.error().text();
  EXPECT_EQ(holder->text, "kept");
  EXPECT_EQ(holder->number, 7);
  EXPECT_TRUE(holder->flag);
  EXPECT_FALSE(holder->note.has_value());
  EXPECT_TRUE(isZero(holder->when.instant));
}

TEST(JsonMembersTest, readsNestedRecordsTimesAndOptionals) {
  auto holder = decodeJson<Holder>(
      R"({"note": "", "items": [{"name": "a", "count": 2}, null], "when": "2026-03-01T14:05:09.5+01:00"})");
  ASSERT_TRUE(holder) << holder.error().text();
  // An empty string is a present value: the optional holds "" here, where null would have cleared
  // it.
  EXPECT_EQ(holder->note, std::optional<std::string>(""));
  ASSERT_EQ(holder->items.size(), 2u);
  EXPECT_EQ(holder->items[0].name, "a");
  EXPECT_EQ(holder->items[0].count, 2);
  // The null element still takes its place in the array, as an Item with its defaults, which is
  // why the size is 2.
  EXPECT_EQ(holder->items[1].name, "");
  // The time keeps the offset it was written with instead of moving to UTC, and the fraction comes
  // back as .5 without padding zeros.
  EXPECT_EQ(formatRfc3339(holder->when, TimeFraction::kNanos), "2026-03-01T14:05:09.5+01:00");
}

TEST(JsonMembersTest, aBadByteInAMemberNobodyReadsLeavesTheRecordReadable) {
  auto holder = decodeJson<Holder>("{\"unread\": \"\xFF\\ud800\", \"text\": \"ok\"}");
  ASSERT_TRUE(holder) << holder.error().text();
  EXPECT_EQ(holder->text, "ok");
}

struct RawHolder {
  Json raw;
};

void from_json(const Json& json, RawHolder& holder) {
  if (!expectObject(json)) return;
  readMember(json, "raw", holder.raw);
}

// A kept value is copied recursively: nesting a peer sends must end in an
// error, not in a stack overflow.
TEST(JsonMembersTest, deepNestingIsASyntaxErrorBeforeAnythingWalksIt) {
  std::string tower = R"({"raw": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  // The outer object is one level too, so the 256th bracket of the tower is the first one past the
  // limit of 256.
  auto holder = decodeJson<RawHolder>(tower);
  ASSERT_FALSE(holder);
  EXPECT_TRUE(is(holder.error(), ErrJsonTooDeep));
  EXPECT_EQ(holder.error().text(), "json: invalid syntax: nested deeper than 256 levels");
}

TEST(JsonMembersTest, failuresNameTheMemberAndWhatWasWrong) {
  struct Case {
    std::string body;
    std::string expected;
  };
  // Expected texts run from the outermost member inward, then say what was found and what was
  // wanted. 4294967296 is 2^32, too large for the int32_t count, and 1.5 is refused rather than
  // cut to 1.
  const std::vector<Case> cases = {
      {R"({"text": 5})", "json: cannot decode: member \"text\": cannot read number 5 as string"},
      {R"({"number": 1.5})", "json: cannot decode: member \"number\": cannot read number 1.5 as integer"},
      {R"({"flag": "yes"})", "json: cannot decode: member \"flag\": cannot read string as boolean"},
      {R"({"items": [{"count": 4294967296}]})",
       "json: cannot decode: member \"items\": element 0: member \"count\": cannot read number 4294967296 "
       "as 32-bit integer"},
      {R"({"items": {}})", "json: cannot decode: member \"items\": cannot read object as array"},
      {R"([1])", "json: cannot decode: cannot read array as object"},
  };
  for (const Case& c : cases) {
    auto holder = decodeJson<Holder>(c.body);
    ASSERT_FALSE(holder) << c.body;
    EXPECT_EQ(holder.error().text(), c.expected) << c.body;
  }
}

TEST(JsonMembersTest, aTimeThatIsNotRfc3339FailsTheWholeDecode) {
  auto holder = decodeJson<Holder>(R"({"when": "yesterday"})");
  ASSERT_FALSE(holder);
  EXPECT_TRUE(holder.error().text().starts_with("json: cannot decode: member \"when\": parsing time"))
      << holder.error().text();
}

TEST(JsonMembersTest, invalidSyntaxIsAnError) {
  // Text that is not JSON at all is reported as invalid syntax, not as a failed decode, so the two
  // kinds of failure can be told apart.
  auto holder = decodeJson<Holder>("<html>bad gateway</html>");
  ASSERT_FALSE(holder);
  EXPECT_TRUE(holder.error().text().starts_with("json: invalid syntax: ")) << holder.error().text();
}

}  // namespace
}  // namespace base
