/*
 * Checks the file rows stored for videos and the filter cache entries of channels against a real
 * migrated database. Tests write rows, read them back through the list queries, and delete by the
 * same key to see which rows stay. Lists are indexed by path or video before single rows are
 * checked, so row order does not matter. Two tests pin which refused inserts decode to a duplicate
 * entry and which do not.
 */
#include <gtest/gtest.h>

#include "library/db/duplicate_entry_error.h"
#include "library/db/sqlite_error.h"
#include "store_fixture.h"

namespace queries {
namespace {

class FileQueriesTest : public StoreTest {};

TEST_F(FileQueriesTest, filesAreListedPerVideoAndDeletedTogether) {
  ASSERT_TRUE(q().AddFile(ctx_, {1, "UC1/v1/v1.mp4", 100, "sha256:" + std::string(64, 'a')}));
  ASSERT_TRUE(q().AddFile(ctx_, {1, "UC1/v1/v1.m4a", 50, std::nullopt}));
  // The row of video 2 shows that reads and deletes for video 1 leave other videos alone: 3 rows
  // in total, 1 after the delete.
  ASSERT_TRUE(q().AddFile(ctx_, {2, "UC1/v2/v2.mp4", 10, std::nullopt}));

  auto files = q().GetFilesByVideoID(ctx_, 1);
  ASSERT_TRUE(files.has_value()) << files.error().text();
  ASSERT_EQ(files->size(), 2u);
  std::map<std::string, File> byPath;
  for (const File& f : *files) byPath[f.Path] = f;
  EXPECT_EQ(byPath["UC1/v1/v1.mp4"].Size, 100);
  EXPECT_EQ(byPath["UC1/v1/v1.mp4"].Checksum, "sha256:" + std::string(64, 'a'));
  EXPECT_FALSE(byPath["UC1/v1/v1.m4a"].Checksum.has_value());
  EXPECT_TRUE(isRecent(byPath["UC1/v1/v1.m4a"].CreatedAt));
  EXPECT_EQ(q().GetVideoFiles(ctx_, 1)->size(), 2u);
  EXPECT_EQ(q().GetAllFiles(ctx_)->size(), 3u);

  ASSERT_TRUE(q().DeleteFilesByVideoID(ctx_, 1));
  ASSERT_TRUE(q().DeleteFilesByVideoID(ctx_, 1)) << "nothing left to delete is fine";
  EXPECT_TRUE(q().GetFilesByVideoID(ctx_, 1)->empty());
  EXPECT_EQ(q().GetAllFiles(ctx_)->size(), 1u);
}

TEST_F(FileQueriesTest, aPathTwiceForOneVideoIsADuplicateEntryOfTheFiles) {
  ASSERT_TRUE(q().AddFile(ctx_, {1, "a.mp4", 1, std::nullopt}));
  ASSERT_TRUE(q().AddFile(ctx_, {2, "a.mp4", 1, std::nullopt}));
  // The size differs, yet the insert is refused: video and path decide, and video 2 could take the
  // same path just above.
  auto again = q().AddFile(ctx_, {1, "a.mp4", 2, std::nullopt});
  ASSERT_FALSE(again.has_value());
  base::Error decoded = db::DecodeError(again.error());
  ASSERT_TRUE(base::is(decoded, db::ErrDuplicateEntry));
  EXPECT_EQ(base::as<db::DuplicateEntryError>(decoded)->Table, "files");
  EXPECT_EQ(base::as<db::DuplicateEntryError>(decoded)->Column, "video_id");
}

class FilterCacheQueriesTest : public StoreTest {};

TEST_F(FilterCacheQueriesTest, entriesAreKeptPerSourceAndChannel) {
  ASSERT_TRUE(q().InsertFilterCacheEntry(ctx_, {"iapi", "UC1", "v1", "published", "", 1700000000}));
  ASSERT_TRUE(q().InsertFilterCacheEntry(ctx_, {"iapi", "UC1", "v2", "failed", "too long", 1700000001}));
  // Same channel and video as the first entry but another source, so it must be a separate row and
  // survive the delete for iapi and UC1.
  ASSERT_TRUE(q().InsertFilterCacheEntry(ctx_, {"vessor", "UC1", "v1", "processed", "", 1700000002}));
  ASSERT_TRUE(q().InsertFilterCacheEntry(ctx_, {"iapi", "UC2", "v9", "published", "", 1700000003}));

  auto entries = q().GetFilterCacheByChannelSource(ctx_, {"iapi", "UC1"});
  ASSERT_TRUE(entries.has_value()) << entries.error().text();
  ASSERT_EQ(entries->size(), 2u);
  std::map<std::string, FilterCache> byVideo;
  for (const FilterCache& e : *entries) byVideo[e.VideoYoutubeID] = e;
  EXPECT_EQ(byVideo["v2"].Status, "failed");
  EXPECT_EQ(byVideo["v2"].FailureReason, "too long");
  EXPECT_EQ(byVideo["v2"].UpdatedAt, 1700000001);
  EXPECT_EQ(byVideo["v2"].Source, "iapi");
  EXPECT_EQ(byVideo["v2"].ChannelYoutubeID, "UC1");

  ASSERT_TRUE(q().DeleteFilterCacheByChannelSource(ctx_, {"iapi", "UC1"}));
  EXPECT_TRUE(q().GetFilterCacheByChannelSource(ctx_, {"iapi", "UC1"})->empty());
  EXPECT_EQ(q().GetFilterCacheByChannelSource(ctx_, {"vessor", "UC1"})->size(), 1u);
  // Takes no source or channel and has to empty the table, seen here through the UC2 entry that
  // the delete above was not aimed at.
  ASSERT_TRUE(q().ClearFilterCache(ctx_));
  EXPECT_TRUE(q().GetFilterCacheByChannelSource(ctx_, {"iapi", "UC2"})->empty());
}

TEST_F(FilterCacheQueriesTest, aSecondEntryForOneVideoIsAPrimaryKeyErrorNotADuplicateEntry) {
  ASSERT_TRUE(q().InsertFilterCacheEntry(ctx_, {"iapi", "UC1", "v1", "published", "", 1}));
  auto again = q().InsertFilterCacheEntry(ctx_, {"iapi", "UC1", "v1", "failed", "", 2});
  ASSERT_FALSE(again.has_value());
  // SQLite's extended code for a repeated primary key. DecodeError does not turn it into a
  // duplicate entry, so code that looks for ErrDuplicateEntry will not catch this case.
  EXPECT_EQ(base::as<db::SqliteError>(again.error())->code, 1555);
  EXPECT_FALSE(base::is(db::DecodeError(again.error()), db::ErrDuplicateEntry));
}

}  // namespace
}  // namespace queries
