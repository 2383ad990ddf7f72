#include "migrator/connect.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/log/capturing_handler.h"
#include "library/db/sqlite_error.h"
#include "library/db/video_status.h"
#include "migrations/embedded.h"
#include "support/temp_dir.h"

namespace migrator {
namespace {

constexpr std::string_view kPragmas =
    "?_pragma=journal_mode(WAL)&_pragma=busy_timeout(30000)&_pragma=synchronous(NORMAL)&_pragma=temp_store("
    "MEMORY)";

const std::vector<std::string> kMigrationOrder = {
    "0001_initial.sql",
    "0002_add_videos_remote_id.sql",
    "0003_add_channels_disabled.sql",
    "0004_add_app_version.sql",
    "0004_add_published_at_idx.sql",
    "0005_add_retry_count.sql",
    "0006_add_channel_sync_tabs.sql",
    "0007_add_filter_cache.sql",
    "0008_add_batch_tracking.sql",
    "0009_add_video_skip_fields.sql",
    "0010_add_updated_at_idx.sql",
    "0011_add_initial_fetch_complete.sql",
    "0012_add_discovery_video_count.sql",
    "0013_add_skipped_channels.sql",
    "0014_add_zentri_dedup.sql",
    "0015_add_dedup_review_lookup_idx.sql",
    "0016_add_channel_configured.sql",
    "0017_add_performance_indexes.sql",
};

class ConnectTest : public ::testing::Test {
 protected:
  ConnectionSettings settings(std::string_view pragmas = kPragmas) const {
    return ConnectionSettings{path() + std::string(pragmas), "", "sqlite", ""};
  }
  std::string path() const { return (dir_ / "zentrisync.sqlite").string(); }

  base::Result<std::shared_ptr<db::Database>> connect(const FileSet* files = &migrations::embedded(),
                                                      const ConnectionSettings* with = nullptr) {
    return Connect(ctx_, with ? *with : settings(), files, logger_);
  }

  std::vector<std::string> recorded(db::Database& database, std::string_view table = "gorp_migrations") {
    std::vector<std::string> ids;
    auto rows = database.QueryContext(ctx_, fmt::format("SELECT id FROM {} ORDER BY rowid", table));
    EXPECT_TRUE(rows.has_value());
    while (rows && rows->next().value_or(false)) {
      std::string id;
      EXPECT_TRUE(rows->columns().read(id).finish());
      ids.push_back(id);
    }
    return ids;
  }

  bool hasObject(db::Database& database, std::string_view name) {
    int64_t n = 0;
    EXPECT_TRUE(database.QueryRowContext(ctx_, "SELECT count(*) FROM sqlite_schema WHERE name = ?", {name})
                    .scan([&](db::ColumnReader& r) { r.read(n); }));
    return n > 0;
  }

  int64_t appliedCount(std::string_view message = "migrations applied") {
    auto records = capture_->findAll(message);
    EXPECT_FALSE(records.empty());
    return records.empty() ? -1 : std::stoll(records.back().text("count"));
  }

  testing_support::TempDir dir_;
  base::Context ctx_ = base::Context::background();
  std::shared_ptr<base::log::CapturingHandler> capture_ = std::make_shared<base::log::CapturingHandler>();
  base::log::Logger logger_{capture_};
};

TEST_F(ConnectTest, aNewFileGetsEveryMigrationInOrder) {
  auto database = connect();
  ASSERT_TRUE(database.has_value()) << database.error().text();
  EXPECT_EQ(recorded(**database), kMigrationOrder);
  EXPECT_EQ(appliedCount(), 18);

  auto connecting = capture_->find("connecting database");
  ASSERT_TRUE(connecting.has_value());
  EXPECT_EQ(connecting->text("dialect"), "sqlite");
  EXPECT_EQ(connecting->text("db"), "");
  EXPECT_EQ(connecting->text("dsn"), path() + std::string(kPragmas));

  std::string journal;
  ASSERT_TRUE((*database)->QueryRowContext(ctx_, "PRAGMA journal_mode").scan([&](db::ColumnReader& r) {
    r.read(journal);
  }));
  EXPECT_EQ(journal, "wal");

  std::map<int64_t, std::string> statuses;
  auto rows = (*database)->QueryContext(ctx_, "SELECT id, name FROM video_status");
  ASSERT_TRUE(rows.has_value());
  while (rows->next().value()) {
    int64_t id = 0;
    std::string name;
    ASSERT_TRUE(rows->columns().read(id, name).finish());
    statuses[id] = name;
  }
  EXPECT_EQ(statuses, db::StatusNames);

  int64_t applied = 0;
  ASSERT_TRUE((*database)
                  ->QueryRowContext(ctx_, "SELECT count(*) FROM gorp_migrations WHERE applied_at IS NOT NULL")
                  .scan([&](db::ColumnReader& r) { r.read(applied); }));
  EXPECT_EQ(applied, 18);
}

TEST_F(ConnectTest, aCurrentDatabaseGetsNothing) {
  ASSERT_TRUE(connect().has_value());
  capture_->clear();
  auto again = connect();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(appliedCount(), 0);
  EXPECT_EQ(recorded(**again).size(), 18u);
}

TEST_F(ConnectTest, aFileAddedBelowTheNewestAppliedOneIsCaughtUpFirst) {
  {
    auto database = connect();
    ASSERT_TRUE(database.has_value());
    ASSERT_TRUE((*database)->ExecContext(
        ctx_,
        "DROP INDEX idx_videos_published_at; DELETE FROM gorp_migrations WHERE id IN "
        "('0004_add_published_at_idx.sql', '0017_add_performance_indexes.sql')"));
  }
  auto database = connect();
  ASSERT_TRUE(database.has_value()) << database.error().text();
  std::vector<std::string> ids = recorded(**database);
  ASSERT_EQ(ids.size(), 18u);
  EXPECT_EQ(ids[16], "0004_add_published_at_idx.sql");
  EXPECT_EQ(ids[17], "0017_add_performance_indexes.sql");
  EXPECT_EQ(appliedCount(), 2);
  // 0017 drops the index that 0004 just made again.
  EXPECT_TRUE(hasObject(**database, "idx_videos_published_at"));
  EXPECT_FALSE(hasObject(**database, "idx_videos_status_id_modified_at"));
}

TEST_F(ConnectTest, anUnknownRecordedMigrationFailsAndChangesNothing) {
  MemoryFileSet firstFive;
  for (size_t i = 0; i < 5; ++i) {
    std::string file = "migrations/" + kMigrationOrder[i];
    firstFive.add(file, *migrations::embedded().read(file));
  }
  {
    auto database = connect(&firstFive);
    ASSERT_TRUE(database.has_value());
    ASSERT_TRUE((*database)->ExecContext(
        ctx_, "INSERT INTO gorp_migrations (id, applied_at) VALUES ('0042_from_a_newer_build.sql', NULL)"));
  }
  auto failed = connect();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(),
            "failed to migrate up: Unable to create migration plan because of 0042_from_a_newer_build.sql: "
            "unknown migration in database");

  auto database = connect(nullptr);
  ASSERT_TRUE(database.has_value());
  EXPECT_EQ(recorded(**database).size(), 6u);
  EXPECT_FALSE(hasObject(**database, "filter_cache"));
}

TEST_F(ConnectTest, aFailingMigrationLeavesNoTraceAndTheNextStartRetriesIt) {
  MemoryFileSet files({
      {"migrations/0001_a.sql", "-- +migrate Up\nCREATE TABLE a (x INTEGER);\n"},
      {"migrations/0002_b.sql",
       "-- +migrate Up\nCREATE TABLE b (x INTEGER);\nINSERT INTO nowhere VALUES (1);\n"},
      {"migrations/0003_c.sql", "-- +migrate Up\nCREATE TABLE c (x INTEGER);\n"},
      {"migrations/README.md", "not a migration"},
  });
  auto failed = connect(&files);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(),
            "failed to migrate up: SQL logic error: no such table: nowhere (1) handling 0002_b.sql");
  ASSERT_NE(base::as<db::SqliteError>(failed.error()), nullptr);

  {
    auto database = connect(nullptr);
    ASSERT_TRUE(database.has_value());
    EXPECT_EQ(recorded(**database), (std::vector<std::string>{"0001_a.sql"}));
    EXPECT_TRUE(hasObject(**database, "a"));
    EXPECT_FALSE(hasObject(**database, "b"));
  }

  files.add("migrations/0002_b.sql", "-- +migrate Up\nCREATE TABLE b (x INTEGER);\n");
  auto fixed = connect(&files);
  ASSERT_TRUE(fixed.has_value()) << fixed.error().text();
  EXPECT_EQ(recorded(**fixed), (std::vector<std::string>{"0001_a.sql", "0002_b.sql", "0003_c.sql"}));
}

TEST_F(ConnectTest, anInvalidMigrationFileFailsTheRun) {
  MemoryFileSet files;
  files.add("migrations/0001_a.sql", "CREATE TABLE a (x INTEGER);\n");
  auto failed = connect(&files);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(
      failed.error().text().starts_with("failed to migrate up: Error parsing migration (0001_a.sql): "))
      << failed.error().text();
}

TEST_F(ConnectTest, aTablePrefixNamesTheBookkeepingTable) {
  ConnectionSettings prefixed = settings();
  prefixed.TablePrefix = "zs";
  EXPECT_EQ(NewMigrator(prefixed, nullptr, nullptr).BookkeepingTable, "zs_gorp_migrations");
  EXPECT_EQ(NewMigrator(prefixed, nullptr, nullptr).Dialect, "sqlite3");
  auto database = connect(&migrations::embedded(), &prefixed);
  ASSERT_TRUE(database.has_value());
  EXPECT_EQ(recorded(**database, "zs_gorp_migrations").size(), 18u);
  EXPECT_FALSE(hasObject(**database, "gorp_migrations"));
}

TEST_F(ConnectTest, aSecondShortLivedConnectionUsesItsOwnPragmasAndMigratesNothing) {
  ASSERT_TRUE(connect().has_value());
  ConnectionSettings second = settings("?_pragma=journal_mode(WAL)&_pragma=busy_timeout(5000)");
  auto database = connect(nullptr, &second);
  ASSERT_TRUE(database.has_value());
  EXPECT_EQ((*database)->busyTimeout(), std::chrono::milliseconds(5000));
  EXPECT_TRUE(capture_->findAll("migrations applied").size() == 1);
  EXPECT_TRUE(
      (*database)->ExecContext(ctx_, "UPDATE channels SET access_token = '' WHERE access_token != ''"));
}

TEST_F(ConnectTest, addressesThatAreNoUrlFailBeforeAnythingIsLogged) {
  ConnectionSettings bad = settings();
  bad.DataSource = "/tmp/zs\x01.sqlite";
  auto failed = connect(&migrations::embedded(), &bad);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "parse data source: net/url: invalid control character in URL");
  EXPECT_TRUE(capture_->records().empty());
}

TEST_F(ConnectTest, theLoggedAddressHidesAPassword) {
  ConnectionSettings withPassword = settings();
  withPassword.DataSource = "file://user:secret@localhost/" + path();
  ASSERT_TRUE(connect(nullptr, &withPassword).has_value());
  auto connecting = capture_->find("connecting database");
  ASSERT_TRUE(connecting.has_value());
  EXPECT_EQ(connecting->text("dsn"), "file://user:******@localhost/" + path());
}

TEST_F(ConnectTest, anUnknownDriverFailsToConnect) {
  ConnectionSettings other = settings();
  other.Dialect = "postgres";
  auto failed = connect(&migrations::embedded(), &other);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(),
            "migrator failed to connect: sql: unknown driver \"postgres\" (forgotten import?)");
}

TEST_F(ConnectTest, aFileThatCannotBeCreatedFailsTheMigrationRun) {
  ConnectionSettings nowhere = settings();
  nowhere.DataSource = (dir_ / "missing" / "zentrisync.sqlite").string() + std::string(kPragmas);
  auto failed = connect(&migrations::embedded(), &nowhere);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "failed to migrate up: unable to open database file (14)");
}

}  // namespace
}  // namespace migrator
