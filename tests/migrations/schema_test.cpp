// The schema the migrations build, column by column and index by index.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "base/strings.h"
#include "library/db/sqlite_error.h"
#include "migrations/embedded.h"
#include "migrator/connect.h"
#include "support/temp_dir.h"

namespace migrations {
namespace {

struct Column {
  std::string name, type;
  bool notNull;
  std::optional<std::string> defaultValue;
  int primaryKey;
  // SQLite reports its own type names (TEXT, INTEGER) in upper case
  // however they were declared; other names as declared.
  bool operator==(const Column& o) const {
    return name == o.name && base::toUpperAscii(type) == base::toUpperAscii(o.type) && notNull == o.notNull &&
           defaultValue == o.defaultValue && primaryKey == o.primaryKey;
  }
};

std::ostream& operator<<(std::ostream& out, const Column& c) {
  return out << c.name << " " << c.type << (c.notNull ? " NOT NULL" : "") << " DEFAULT "
             << c.defaultValue.value_or("<none>") << " pk=" << c.primaryKey;
}

const std::optional<std::string> kNone;
const std::optional<std::string> kEmpty = "''";
const std::optional<std::string> kNow = "CURRENT_TIMESTAMP";
const std::optional<std::string> kZero = "0";
const std::optional<std::string> kFalse = "false";

const std::map<std::string, std::vector<Column>> kTables = {
    {"video_status", {{"id", "INTEGER", false, kNone, 1}, {"name", "TEXT", true, kNone, 0}}},
    {"channels",
     {{"id", "INTEGER", false, kNone, 1},
      {"created_at", "timestamp", true, kNow, 0},
      {"title", "text", true, kNone, 0},
      {"claim_id", "text", true, kEmpty, 0},
      {"youtube_id", "text", true, kNone, 0},
      {"access_token", "text", true, kEmpty, 0},
      {"last_checked_at", "timestamp", false, kNone, 0},
      {"force_check", "boolean", true, kFalse, 0},
      {"disabled", "boolean", true, kFalse, 0},
      {"sync_tabs", "TEXT", true, "'all'", 0},
      {"initial_fetch_complete", "INTEGER", true, kZero, 0},
      {"discovery_video_count", "INTEGER", true, kZero, 0},
      {"discovery_cycle_start_batch", "INTEGER", true, kZero, 0},
      {"dedup_enabled", "INTEGER", true, kZero, 0},
      {"dedup_fetched_at", "TIMESTAMP", false, kNone, 0},
      {"dedup_review_required", "INTEGER", true, kZero, 0},
      {"dedup_auto_paused", "INTEGER", true, kZero, 0},
      {"configured", "INTEGER", true, kZero, 0}}},
    {"videos",
     {{"id", "INTEGER", false, kNone, 1},
      {"created_at", "timestamp", true, kNow, 0},
      {"updated_at", "timestamp", false, kNone, 0},
      {"retrieved_at", "timestamp", false, kNone, 0},
      {"tab", "text", true, kEmpty, 0},
      {"published_at", "timestamp", false, kNone, 0},
      {"modified_at", "timestamp", false, kNone, 0},
      {"status_id", "INTEGER", true, kNone, 0},
      {"progress_percentage", "FLOAT", false, kNone, 0},
      {"failure_reason", "text", true, kEmpty, 0},
      {"channel_id", "INTEGER", true, kNone, 0},
      {"youtube_id", "text", true, kNone, 0},
      {"title", "text", true, kEmpty, 0},
      {"metadata", "text", true, kEmpty, 0},
      {"remote_id", "text", true, kEmpty, 0},
      {"app_version", "text", true, kEmpty, 0},
      {"retry_count", "INTEGER", true, kZero, 0},
      {"batch_id", "INTEGER", false, kNone, 0},
      {"skip_kind", "TEXT", true, kEmpty, 0},
      {"skip_next_check_at", "TIMESTAMP", false, kNone, 0},
      {"dedup_override", "INTEGER", true, kZero, 0}}},
    {"files",
     {{"id", "INTEGER", false, kNone, 1},
      {"created_at", "timestamp", true, kNow, 0},
      {"video_id", "INTEGER", true, kNone, 0},
      {"path", "text", true, kEmpty, 0},
      {"size", "bigint", true, kZero, 0},
      {"checksum", "text", false, kEmpty, 0}}},
    {"filter_cache",
     {{"source", "TEXT", true, kNone, 1},
      {"channel_youtube_id", "TEXT", true, kNone, 2},
      {"video_youtube_id", "TEXT", true, kNone, 3},
      {"status", "TEXT", true, kNone, 0},
      {"failure_reason", "TEXT", true, kEmpty, 0},
      {"updated_at", "INTEGER", true, kNone, 0}}},
    {"sync_batches",
     {{"id", "INTEGER", false, kNone, 1},
      {"channel_id", "INTEGER", true, kNone, 0},
      {"batch_number", "INTEGER", true, "1", 0},
      {"total_videos", "INTEGER", true, kZero, 0},
      {"metadata_completed", "INTEGER", true, kZero, 0},
      {"status", "TEXT", true, "'active'", 0},
      {"created_at", "TIMESTAMP", true, kNow, 0}}},
    {"skipped_channels",
     {{"id", "INTEGER", false, kNone, 1},
      {"created_at", "TIMESTAMP", true, kNow, 0},
      {"updated_at", "TIMESTAMP", true, kNow, 0},
      {"youtube_id", "TEXT", true, kNone, 0},
      {"channel_name", "TEXT", true, kEmpty, 0},
      {"claim_id", "TEXT", true, kEmpty, 0},
      {"access_token", "TEXT", true, kEmpty, 0},
      {"skip_reason", "TEXT", true, kNone, 0},
      {"last_checked_at", "TIMESTAMP", false, kNone, 0}}},
    {"zentri_claims",
     {{"id", "INTEGER", false, kNone, 1},
      {"channel_id", "INTEGER", true, kNone, 0},
      {"claim_id", "TEXT", true, kNone, 0},
      {"title", "TEXT", true, kEmpty, 0},
      {"description", "TEXT", true, kEmpty, 0},
      {"duration", "INTEGER", true, kZero, 0},
      {"release_time", "INTEGER", true, kZero, 0},
      {"permanent_url", "TEXT", true, kEmpty, 0},
      {"thumbnail_url", "TEXT", true, kEmpty, 0},
      {"fetched_at", "TIMESTAMP", true, kNow, 0}}},
    {"gorp_migrations",
     {{"id", "varchar(255)", true, kNone, 1}, {"applied_at", "datetime", false, kNone, 0}}},
    {"sqlite_sequence", {{"name", "", false, kNone, 0}, {"seq", "", false, kNone, 0}}},
};

// Per table: named indexes as "name(columns)", automatic ones as
// "unique(columns)" or "pk(columns)".
const std::map<std::string, std::set<std::string>> kIndexes = {
    {"video_status", {"unique(name)"}},
    {"channels",
     {"unique(title)", "unique(youtube_id)", "idx_channels_poll_window(disabled,configured,last_checked_at)",
      "idx_channels_force_check(disabled,configured,force_check)", "idx_channels_created_at(created_at)"}},
    {"videos",
     {"unique(youtube_id)", "idx_video_id(youtube_id)", "idx_videos_published_at(published_at)",
      "idx_videos_batch_id(batch_id)", "idx_videos_skip_recheck(status_id,skip_next_check_at)",
      "idx_videos_updated_at(updated_at)", "idx_videos_status_updated(status_id,updated_at)",
      "idx_videos_dedup_review_lookup(channel_id,status_id,skip_kind,updated_at)",
      "idx_videos_status_batch_id(status_id,batch_id,id)", "idx_videos_status_id(status_id,id)"}},
    {"files", {"unique(video_id,path)"}},
    {"filter_cache",
     {"pk(source,channel_youtube_id,video_youtube_id)",
      "idx_filter_cache_source_channel(source,channel_youtube_id)"}},
    {"sync_batches",
     {"unique(channel_id,batch_number)",
      "idx_sync_batches_status_channel_batch_number(status,channel_id,batch_number)"}},
    {"skipped_channels",
     {"unique(youtube_id,access_token)", "idx_skipped_channels_access_token(access_token)"}},
    {"zentri_claims",
     {"unique(claim_id)", "idx_zentri_claims_channel_id(channel_id)",
      "idx_zentri_claims_channel_release_time(channel_id,release_time DESC)"}},
    {"gorp_migrations", {"pk(id)"}},
    {"sqlite_sequence", {}},
};

// Per table: "column -> table(column)" and " ON DELETE CASCADE" where set.
const std::map<std::string, std::set<std::string>> kForeignKeys = {
    {"videos",
     {"status_id -> video_status(id)", "channel_id -> channels(id)", "batch_id -> sync_batches(id)"}},
    {"files", {"video_id -> videos(id)"}},
    {"sync_batches", {"channel_id -> channels(id) ON DELETE CASCADE"}},
    {"zentri_claims", {"channel_id -> channels(id) ON DELETE CASCADE"}},
};

class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    migrator::ConnectionSettings settings{(dir_ / "schema.sqlite").string() + "?_pragma=journal_mode(WAL)",
                                          "", "sqlite", ""};
    auto database = migrator::Connect(ctx_, settings, &embedded(), base::log::Logger());
    ASSERT_TRUE(database.has_value()) << database.error().text();
    db_ = *database;
  }

  template <typename... Fields>
  std::vector<std::tuple<Fields...>> rows(std::string_view sql, std::initializer_list<db::Value> args = {}) {
    std::vector<std::tuple<Fields...>> out;
    auto cursor = db_->QueryContext(ctx_, sql, args);
    EXPECT_TRUE(cursor.has_value()) << sql;
    while (cursor && cursor->next().value_or(false)) {
      std::tuple<Fields...> row;
      std::apply([&](auto&... fields) { EXPECT_TRUE(cursor->columns().read(fields...).status()); }, row);
      out.push_back(row);
    }
    return out;
  }

  base::Status insert(std::string_view sql) {
    auto done = db_->ExecContext(ctx_, sql);
    if (!done) return base::fail(done.error());
    return base::ok();
  }

  testing_support::TempDir dir_;
  base::Context ctx_ = base::Context::background();
  std::shared_ptr<db::Database> db_;
};

TEST_F(SchemaTest, everyTableHasExactlyItsColumnsInOrder) {
  std::set<std::string> tables;
  for (auto& [name] : rows<std::string>("SELECT name FROM sqlite_schema WHERE type = 'table'"))
    tables.insert(name);
  std::set<std::string> expected;
  for (auto& [name, columns] : kTables) expected.insert(name);
  EXPECT_EQ(tables, expected);

  for (auto& [table, columns] : kTables) {
    std::vector<Column> actual;
    for (auto& [name, type, notNull, dflt, pk] :
         rows<std::string, std::string, bool, std::optional<std::string>, int64_t>(
             "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)", {table})) {
      actual.push_back(Column{name, type, notNull, dflt, static_cast<int>(pk)});
    }
    EXPECT_EQ(actual, columns) << table;
  }
}

TEST_F(SchemaTest, everyTableHasExactlyItsIndexes) {
  for (auto& [table, expected] : kIndexes) {
    std::set<std::string> actual;
    for (auto& [name, origin] :
         rows<std::string, std::string>("SELECT name, origin FROM pragma_index_list(?)", {table})) {
      std::vector<std::string> columns;
      for (auto& [column, desc] : rows<std::string, bool>(
               "SELECT name, desc FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno", {name})) {
        columns.push_back(desc ? column + " DESC" : column);
      }
      std::string label = origin == "c" ? name : origin == "u" ? "unique" : "pk";
      actual.insert(fmt::format("{}({})", label, fmt::join(columns, ",")));
    }
    EXPECT_EQ(actual, expected) << table;
  }
}

TEST_F(SchemaTest, foreignKeysAreDeclaredButNotEnforced) {
  for (auto& [table, columns] : kTables) {
    std::set<std::string> actual;
    for (auto& [from, to, column, onDelete] : rows<std::string, std::string, std::string, std::string>(
             "SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list(?)", {table})) {
      actual.insert(
          fmt::format("{} -> {}({}){}", from, to, column, onDelete == "CASCADE" ? " ON DELETE CASCADE" : ""));
    }
    auto expected = kForeignKeys.contains(table) ? kForeignKeys.at(table) : std::set<std::string>{};
    EXPECT_EQ(actual, expected) << table;
  }
  EXPECT_TRUE(insert("INSERT INTO videos (status_id, channel_id, youtube_id) VALUES (5, 404, 'orphan')"));
}

TEST_F(SchemaTest, freshTablesHoldOnlyTheStatuses) {
  for (auto& [table, columns] : kTables) {
    if (table == "gorp_migrations" || table == "sqlite_sequence") continue;
    auto [count] = rows<int64_t>(fmt::format("SELECT count(*) FROM {}", table)).at(0);
    EXPECT_EQ(count, table == "video_status" ? 11 : 0) << table;
  }
}

int extendedCode(const base::Status& status) {
  if (status) return 0;
  const auto* driver = base::as<db::SqliteError>(status.error());
  return driver ? driver->code : -1;
}

TEST_F(SchemaTest, constraintsRefuseWhatTheyShould) {
  ASSERT_TRUE(insert("INSERT INTO channels (title, youtube_id) VALUES ('A', 'UCa')"));
  struct Case {
    const char* sql;
    int code;
  };
  for (const Case& c : std::vector<Case>{
           {"INSERT INTO channels (title, youtube_id) VALUES ('A', 'UCb')", 2067},
           {"INSERT INTO channels (title, youtube_id) VALUES ('B', 'UCa')", 2067},
           {"INSERT INTO channels (title, youtube_id) VALUES ('', 'UCc')", 275},
           {"INSERT INTO videos (status_id, channel_id, youtube_id) VALUES (5, 1, '')", 275},
           {"INSERT INTO skipped_channels (youtube_id, skip_reason) VALUES ('UCa', 'bored')", 275},
           {"INSERT INTO skipped_channels (youtube_id, skip_reason) VALUES ('', 'youtube_deleted')", 275},
       }) {
    EXPECT_EQ(extendedCode(insert(c.sql)), c.code) << c.sql;
  }
  ASSERT_TRUE(insert("INSERT INTO videos (status_id, channel_id, youtube_id) VALUES (5, 1, 'v1')"));
  EXPECT_EQ(
      extendedCode(insert("INSERT INTO videos (status_id, channel_id, youtube_id) VALUES (5, 2, 'v1')")),
      2067);
  ASSERT_TRUE(
      insert("INSERT INTO filter_cache (source, channel_youtube_id, video_youtube_id, status, updated_at) "
             "VALUES ('iapi', 'UCa', 'v1', 'ok', 1)"));
  EXPECT_EQ(
      extendedCode(insert("INSERT INTO filter_cache (source, channel_youtube_id, video_youtube_id, status, "
                          "updated_at) VALUES ('iapi', 'UCa', 'v1', 'ok', 2)")),
      1555);
}

TEST(SchemaMigrationTest, channelsWithAClaimBecomeConfigured) {
  testing_support::TempDir dir;
  auto ctx = base::Context::background();
  migrator::MemoryFileSet beforeConfigured;
  auto names = embedded().list("migrations");
  ASSERT_TRUE(names.has_value());
  for (const std::string& name : *names) {
    if (name < "0016") beforeConfigured.add("migrations/" + name, *embedded().read("migrations/" + name));
  }
  migrator::ConnectionSettings settings{(dir / "old.sqlite").string(), "", "sqlite", ""};
  {
    auto old = migrator::Connect(ctx, settings, &beforeConfigured, base::log::Logger());
    ASSERT_TRUE(old.has_value());
    ASSERT_TRUE((*old)->ExecContext(
        ctx,
        "INSERT INTO channels (title, youtube_id, claim_id) VALUES ('A', 'UCa', 'claim'), "
        "('B', 'UCb', '')"));
  }
  auto current = migrator::Connect(ctx, settings, &embedded(), base::log::Logger());
  ASSERT_TRUE(current.has_value());
  std::map<std::string, int64_t> configured;
  auto rows = (*current)->QueryContext(ctx, "SELECT youtube_id, configured FROM channels");
  ASSERT_TRUE(rows.has_value());
  while (rows->next().value()) {
    std::string id;
    int64_t flag = 0;
    ASSERT_TRUE(rows->columns().read(id, flag).finish());
    configured[id] = flag;
  }
  EXPECT_EQ(configured, (std::map<std::string, int64_t>{{"UCa", 1}, {"UCb", 0}}));
}

}  // namespace
}  // namespace migrations
