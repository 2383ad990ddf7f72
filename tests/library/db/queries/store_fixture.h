// A migrated database in a temporary folder, with helpers to set up rows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/context.h"
#include "base/log/logger.h"
#include "library/db/database.h"
#include "library/db/queries/queries.h"
#include "migrations/embedded.h"
#include "migrator/connect.h"
#include "support/temp_dir.h"

namespace queries {

// Appended to the file path, so the string begins with the question mark. The busy timeout lets a
// connection wait up to 30 seconds for a lock held by another instead of failing at once.
inline constexpr std::string_view kStorePragmas =
    "?_pragma=journal_mode(WAL)&_pragma=busy_timeout(30000)&_pragma=synchronous(NORMAL)&_pragma=temp_store("
    "MEMORY)";

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    migrator::ConnectionSettings settings{dataSource(), "", "sqlite", ""};
    auto database = migrator::Connect(ctx_, settings, &migrations::embedded(), base::log::Logger());
    // A fatal failure here keeps GoogleTest from running the test body, so tests may use db_
    // without checking it.
    ASSERT_TRUE(database.has_value()) << database.error().text();
    db_ = *database;
  }

  std::string dataSource() const { return (dir_ / "store.sqlite").string() + std::string(kStorePragmas); }
  Queries q() const { return New(*db_); }

  // A configured channel unless told otherwise.
  Channel addChannel(const std::string& youtubeID, const std::string& token = "token",
                     bool configured = true) {
    // The title is built from the id, UC1 giving "title UC1", and tests compare against that.
    auto channel = q().AddChannel(ctx_, {"title " + youtubeID, youtubeID, token, "", "all"});
    EXPECT_TRUE(channel.has_value()) << channel.error().text();
    if (configured && channel) {
      EXPECT_TRUE(q().SetChannelConfigured(ctx_, channel->ID));
      // The channel was read before the flag was set, so the copy is brought in line with the row.
      channel->Configured = 1;
    }
    // ASSERT macros need a void function, so helpers that return a row record a failure and go on
    // with an empty one.
    return channel.value_or(Channel{});
  }

  Video addVideo(int64_t channelID, const std::string& youtubeID,
                 std::optional<int64_t> batchID = std::nullopt) {
    // The channel id need not exist: tests pass 404 to get an orphaned video.
    auto video = q().AddVideoWithBatch(ctx_, {channelID, youtubeID, "videos", batchID});
    EXPECT_TRUE(video.has_value()) << video.error().text();
    return video.value_or(Video{});
  }

  Video video(int64_t id) {
    auto found = q().GetVideoByID(ctx_, id);
    EXPECT_TRUE(found.has_value()) << found.error().text();
    return found.value_or(Video{});
  }

  Channel channel(int64_t id) {
    auto found = q().GetChannelByID(ctx_, id);
    EXPECT_TRUE(found.has_value()) << found.error().text();
    return found.value_or(Channel{});
  }

  void sql(std::string_view text, std::initializer_list<db::Value> args = {}) {
    auto done = db_->ExecContext(ctx_, text, args);
    // Ends this helper but not the calling test, which runs on with the failure recorded.
    ASSERT_TRUE(done.has_value()) << text << ": " << done.error().text();
  }

  template <typename T>
  T scalar(std::string_view text, std::initializer_list<db::Value> args = {}) {
    T value{};
    auto read = db_->QueryRowContext(ctx_, text, args).scan([&](db::ColumnReader& r) { r.read(value); });
    EXPECT_TRUE(read.has_value()) << text << ": " << read.error().text();
    return value;
  }

  // True for a time within a few seconds of now.
  static bool isRecent(const std::optional<base::TimePoint>& t) {
    auto now = base::realClock().now();
    return t && *t > now - std::chrono::seconds(5) && *t < now + std::chrono::seconds(5);
  }

  // Declared before db_ and so destroyed after it: the handle goes before the folder.
  testing_support::TempDir dir_;
  base::Context ctx_ = base::Context::background();
  std::shared_ptr<db::Database> db_;
};

}  // namespace queries
