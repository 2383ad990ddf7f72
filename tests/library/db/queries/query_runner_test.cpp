/*
 * Checks the helpers the queries are built on, at two levels. Tests without a database cover how a
 * list parameter is expanded into placeholders and how its arguments are laid out to match. The
 * others run one and many against a small table to pin what happens with no rows, with a statement
 * that writes, and with too many columns.
 */
#include "library/db/queries/query_runner.h"

#include <gtest/gtest.h>

#include "library/db/database.h"
#include "support/temp_dir.h"

namespace queries {
namespace {

TEST(ExpandSliceTest, aListBecomesOnePlaceholderPerElementAndNothingBecomesNull) {
  std::string_view sql =
      "SELECT id FROM videos WHERE channel_id = ? AND youtube_id IN (/*SLICE:youtube_ids*/?)";
  EXPECT_EQ(detail::expandSlice(sql, "youtube_ids", 3),
            "SELECT id FROM videos WHERE channel_id = ? AND youtube_id IN (?,?,?)");
  EXPECT_EQ(detail::expandSlice(sql, "youtube_ids", 1),
            "SELECT id FROM videos WHERE channel_id = ? AND youtube_id IN (?)");
  // A comparison with NULL is never true, so an empty list matches no row and the statement stays
  // valid.
  EXPECT_EQ(detail::expandSlice(sql, "youtube_ids", 0),
            "SELECT id FROM videos WHERE channel_id = ? AND youtube_id IN (NULL)");
  EXPECT_EQ(detail::expandSlice(sql, "video_ids", 2), sql) << "another list's marker stays";
}

TEST(ExpandSliceTest, argumentsAreTheScalarsThenTheElements) {
  std::vector<std::string> ids = {"a", "b", "c"};
  std::vector<db::Value> args = detail::withList({int64_t{7}}, ids);
  // One scalar and three elements. The order must agree with the placeholders, where the list
  // comes after the scalar.
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0].integer(), 7);
  EXPECT_EQ(args[1].text(), "a");
  EXPECT_EQ(args[3].text(), "c");
}

class QueryRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = *db::Database::open("sqlite", (dir_ / "q.sqlite").string() + "?_pragma=journal_mode(WAL)");
    ASSERT_TRUE(database_->ExecContext(ctx_, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL)"));
  }

  // Members are destroyed in reverse order, so this handle to the database is released before the
  // folder it lives in.
  testing_support::TempDir dir_;
  base::Context ctx_ = base::Context::background();
  std::shared_ptr<db::Database> database_;
};

TEST_F(QueryRunnerTest, oneOfNothingIsTheNoRowsErrorAndManyOfNothingIsEmpty) {
  auto missing = detail::one<std::string>(*database_, ctx_, "SELECT name FROM t WHERE id = ?",
                                          std::vector<db::Value>{1});
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(base::is(missing.error(), db::ErrNoRows));
  auto none = detail::many<std::string>(*database_, ctx_, "SELECT name FROM t");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST_F(QueryRunnerTest, anInsertReturningIsCommittedByOne) {
  // The statement returns two rows and one takes the first, yet both must be stored: the later
  // read finds y as well.
  auto name =
      detail::one<std::string>(*database_, ctx_, "INSERT INTO t (name) VALUES ('x'), ('y') RETURNING name");
  ASSERT_TRUE(name.has_value()) << name.error().text();
  EXPECT_EQ(*name, "x");
  auto names = detail::many<std::string>(*database_, ctx_, "SELECT name FROM t ORDER BY id");
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, (std::vector<std::string>{"x", "y"}));
}

TEST_F(QueryRunnerTest, aRowWithMoreColumnsThanTheRecordFails) {
  ASSERT_TRUE(database_->ExecContext(ctx_, "INSERT INTO t (name) VALUES ('x')"));
  auto read = detail::many<std::string>(*database_, ctx_, "SELECT name, id FROM t");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().text(), "sql: expected 2 destination arguments in Scan, not 1");
}

}  // namespace
}  // namespace queries
