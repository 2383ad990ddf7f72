/*
 * Checks how a method table turns typed C++ handlers into operations on JSON. A call looks up an
 * operation by name, converts the argument list to the handler's parameter types, and turns its
 * return value into a result or an error. The tests cover conversions both ways, absent and wrong
 * arguments, and the listing of names.
 */
#include "shell/method_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace shell {
namespace {

// Shows that a handler may take a type of its own, read through from_json. A title is required,
// since at() throws without it, while an absent count becomes 0.
struct Record {
  std::string title;
  int count = 0;
  friend void from_json(const Json& j, Record& r) {
    r.title = j.at("title").get<std::string>();
    r.count = j.value("count", 0);
  }
};

// Dereferences the lookup unchecked, so the name must be registered.
base::Result<Json> callOp(const MethodTable& table, std::string_view name, Json args) {
  return (*table.find(name))(args);
}

TEST(MethodTableTest, typedHandlersReadTheirArgumentsAndAnswerTheirResults) {
  MethodTable table;
  table.addTyped("Add", [](int a, int b) { return a + b; });
  table.addTyped("Join", [](std::vector<std::string> parts, std::string separator) {
    std::string out;
    // The separator is added only once out has text: "a" and "b" with "-" give "a-b".
    for (const auto& part : parts) out += (out.empty() ? "" : separator) + part;
    return out;
  });
  table.addTyped("Title", [](Record record) { return record.title + "/" + std::to_string(record.count); });
  table.addTyped("Nothing", [] {});
  // One handler covers both outcomes: an ok status answers nothing, and a failed one becomes the
  // call's error with its text unchanged.
  table.addTyped("Checked", [](bool fail) -> base::Status {
    if (fail) return base::fail("duration must be between 1 and 1440 minutes");
    return base::ok();
  });
  // An empty id answers JSON null as a success, not as an error.
  table.addTyped("Found", [](std::string id) -> base::Result<Json> {
    if (id.empty()) return Json(nullptr);
    return Json{{"id", id}};
  });

  EXPECT_EQ(callOp(table, "Add", Json::array({2, 3})).value(), 5);
  EXPECT_EQ(callOp(table, "Join", Json::array({Json::array({"a", "b"}), "-"})).value(), "a-b");
  // The extra braces make a list with one argument, an object.
  EXPECT_EQ(callOp(table, "Title", Json::array({{{"title", "x"}, {"count", 2}}})).value(), "x/2");
  EXPECT_TRUE(isNothing(callOp(table, "Nothing", Json::array()).value()));
  EXPECT_TRUE(isNothing(callOp(table, "Checked", Json::array({false})).value()));
  EXPECT_EQ(callOp(table, "Checked", Json::array({true})).error().text(),
            "duration must be between 1 and 1440 minutes");
  EXPECT_TRUE(callOp(table, "Found", Json::array({""})).value().is_null());
  EXPECT_EQ(callOp(table, "Found", Json::array({"x"})).value(), (Json{{"id", "x"}}));
}

TEST(MethodTableTest, missingOrNullArgumentsAreEmptyValuesAndWrongOnesFailTheCall) {
  MethodTable table;
  std::vector<std::string> seen;
  // Records what the handler received, so the test can check the converted values and also that
  // failed calls never got here.
  table.addTyped("Op", [&seen](int n, std::string text, std::vector<int> list) {
    seen.push_back(std::to_string(n) + "|" + text + "|" + std::to_string(list.size()));
  });
  struct Case {
    Json args;
    std::string error;  // empty when the call succeeds
  };
  // Too few arguments are filled up with empty values, while one too many fails. The messages
  // count arguments from 1, so a number in the second place is reported as argument 2.
  const std::vector<Case> cases{
      {Json::array(), ""},
      {Json::array({nullptr, nullptr, nullptr}), ""},
      {Json::array({7}), ""},
      {Json::array({"7"}), "invalid argument 1 of Op: type must be number, but is string"},
      {Json::array({1, 2}), "invalid argument 2 of Op: type must be string, but is number"},
      {Json::array({1, "a", Json::array(), 4}), "Op takes 3 arguments, got 4"},
      {Json::object(), "the arguments of Op must be a list"},
  };
  for (const Case& c : cases) {
    auto result = callOp(table, "Op", c.args);
    if (c.error.empty()) {
      EXPECT_TRUE(result) << c.args.dump();
    } else {
      ASSERT_FALSE(result) << c.args.dump();
      EXPECT_EQ(result.error().text(), c.error);
    }
  }
  // Only the first three cases reach the handler. The list with just 7 gives "7||0": the number,
  // an empty text and an empty list.
  EXPECT_EQ(seen, (std::vector<std::string>{"0||0", "0||0", "7||0"}));
}

TEST(MethodTableTest, namesAreListedInByteOrderAndUnknownOnesAreNotFound) {
  MethodTable table;
  table.addTyped("b", [] {});
  table.addTyped("A", [] {});
  // "A" comes first although it was added last, because capitals have lower byte values than small
  // letters.
  EXPECT_EQ(table.names(), (std::vector<std::string>{"A", "b"}));
  EXPECT_EQ(table.find("c"), nullptr);
}

}  // namespace
}  // namespace shell
