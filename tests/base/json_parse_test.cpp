/*
 * Feeds JSON text to parseJson and parseOrderedJson and checks the value or the error that comes
 * back. Ill-formed text inside strings is repaired and the parse goes on, while broken syntax or
 * nesting beyond kMaxJsonDepth fails the whole parse.
 */
#include "base/json_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

// Wraps inner in depth pairs of brackets: nested(2, '[', ']') gives [[1]]. Levels inside inner
// come on top of depth.
std::string nested(int depth, char open, char close, std::string_view inner = "1") {
  return std::string(depth, open) + std::string(inner) + std::string(depth, close);
}

// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string kFFFD = "\xEF\xBF\xBD";

// One bad byte in a peer's reply, even in a member nobody reads, must not
// fail the whole reply; every text in the value comes out valid UTF-8.
TEST(JsonParseTest, illFormedTextReadsWithReplacementCharacters) {
  struct Case {
    std::string what;
    std::string json;
    std::string expected;
  };
  // The first literal is split after \xFF because a hex escape would otherwise take the following
  // "b" as another digit.
  const Case cases[] = {
      {"a stray byte",
       "\"a\xFF"
       "b\"",
       "a" + kFFFD + "b"},
      {"a cut sequence", "\"\xE2\x82\"", kFFFD + kFFFD},
      {"an overlong form", "\"\xC0\xAF\"", kFFFD + kFFFD},
      {"an encoded surrogate", "\"\xED\xA0\x80\"", kFFFD + kFFFD + kFFFD},
      {"past U+10FFFF", "\"\xF4\x90\x80\x80\"", kFFFD + kFFFD + kFFFD + kFFFD},
      {"a lone high surrogate", R"("\ud800")", kFFFD},
      {"a high surrogate before text", R"("\uD800x")", kFFFD + "x"},
      {"a lone low surrogate", R"("a\udc00")", "a" + kFFFD},
      {"two high surrogates, then a low", R"("\ud800\ud83d\ude00")", kFFFD + "\xF0\x9F\x98\x80"},
      {"a surrogate pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"an escaped backslash before u", R"("\\ud800")", "\\ud800"},
      {"well-formed text", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    auto value = parseJson(c.json);
    ASSERT_TRUE(value) << c.what << ": " << value.error().text();
    EXPECT_EQ(value->get<std::string>(), c.expected) << c.what;
  }

  auto reply = parseJson("{\"ignored\": \"x\xFFy\", \"na\xFEme\": \"\\udfff\", \"items\": [1]}");
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ((*reply)["items"], Json::array({1}));
  // Member names are repaired like values, so this member is found under its repaired name.
  EXPECT_EQ((*reply)["na" + kFFFD + "me"], kFFFD);
  // By default dump throws on a string that is not valid UTF-8.
  EXPECT_NO_THROW((void)reply->dump()) << "every text is valid UTF-8";
}

TEST(JsonParseTest, nestingPastTheLimitIsRefusedWhileParsing) {
  EXPECT_TRUE(parseJson(nested(kMaxJsonDepth, '[', ']')));
  // 255 arrays and one object make exactly 256 levels, which is still allowed.
  EXPECT_TRUE(parseJson(nested(kMaxJsonDepth - 1, '[', ']', R"({"a": 1})")));
  struct Case {
    std::string what;
    std::string json;
  };
  // 100,000 levels: walking such a value recursively overflows the stack.
  const Case cases[] = {
      {"arrays one past the limit", nested(kMaxJsonDepth + 1, '[', ']')},
      {"objects one past the limit", nested(kMaxJsonDepth, '[', ']', R"({"a": {}})")},
      {"a 200 KB reply of arrays", nested(100'000, '[', ']')},
      {"an unclosed tower", std::string(100'000, '[')},
  };
  // The unclosed tower must also report the depth, not the missing brackets: the limit has to act
  // while levels are being opened, before the end of the text is reached.
  for (const Case& c : cases) {
    auto value = parseJson(c.json);
    ASSERT_FALSE(value) << c.what;
    EXPECT_TRUE(is(value.error(), ErrJsonTooDeep)) << c.what << ": " << value.error().text();
  }
  auto ordered = parseOrderedJson(nested(100'000, '[', ']'));
  ASSERT_FALSE(ordered);
  EXPECT_TRUE(is(ordered.error(), ErrJsonTooDeep));
}

TEST(JsonParseTest, syntaxErrorsGiveTheParsersReason) {
  // In turn: no text, an unclosed array, a missing colon, a cut literal, text after the value, and
  // a raw tab inside a string.
  for (const char* json : {"", "[1,", "{\"a\" 1}", "tru", "[1] 2", "\"tab\there\""}) {
    auto value = parseJson(json);
    ASSERT_FALSE(value) << json;
    EXPECT_TRUE(value.error().text().starts_with("[json.exception.parse_error.")) << value.error().text();
  }
}

TEST(JsonParseTest, theOrderedFormKeepsTheMembersInTheirOrder) {
  auto value = parseOrderedJson(R"({"b": 1, "a": {"d": 2, "c": "\ud800"}})");
  ASSERT_TRUE(value) << value.error().text();
  // An object sorted by name would begin with "a" here and with "c" in the nested one.
  EXPECT_EQ(value->begin().key(), "b");
  EXPECT_EQ((*value)["a"].begin().key(), "d");
  EXPECT_EQ((*value)["a"]["c"], kFFFD);
}

}  // namespace
}  // namespace base
