/*
 * Checks how a driver's constraint message becomes a typed duplicate entry. NewDuplicateEntryError
 * parses a message into table and column and keeps the full text. DecodeError applies that only to
 * a driver error with the UNIQUE result code and hands everything else back as the same error. The
 * last tests cover a result without an error and the type check behind Is.
 */
#include "library/db/duplicate_entry_error.h"

#include <gtest/gtest.h>

#include "library/db/sqlite_error.h"

namespace db {
namespace {

TEST(DuplicateEntryErrorTest, namesTheTableAndTheFirstColumn) {
  struct Case {
    std::string message, table, column;
  };
  // Only the first "table.column" pair counts: "files.video_id, files.path" gives files and
  // video_id. A message that names an index, or has no such prefix, leaves both fields empty but
  // still keeps its text.
  for (const Case& c : std::vector<Case>{
           {"constraint failed: UNIQUE constraint failed: channels.youtube_id (2067)", "channels",
            "youtube_id"},
           {"constraint failed: UNIQUE constraint failed: files.video_id, files.path (2067)", "files",
            "video_id"},
           {"constraint failed: UNIQUE constraint failed: index 'idx' (2067)", "", ""},
           {"something else", "", ""},
       }) {
    DuplicateEntryError err = NewDuplicateEntryError(c.message);
    EXPECT_EQ(err.Message, c.message);
    EXPECT_EQ(err.Error(), c.message);
    EXPECT_EQ(err.Table, c.table) << c.message;
    EXPECT_EQ(err.Column, c.column) << c.message;
  }
}

TEST(DuplicateEntryErrorTest, decodeTurnsOnlyTheDriversUniqueFailureIntoADuplicateEntry) {
  base::Error unique = sqliteError(2067, "UNIQUE constraint failed: channels.title");
  base::Error decoded = DecodeError(unique);
  EXPECT_TRUE(base::is(decoded, ErrDuplicateEntry));
  EXPECT_TRUE(DuplicateEntryError::Is(decoded));
  EXPECT_EQ(decoded.text(), "constraint failed: UNIQUE constraint failed: channels.title (2067)");
  const auto* entry = base::as<DuplicateEntryError>(decoded);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Table, "channels");
  EXPECT_EQ(entry->Column, "title");

  // The code decides, not the wording: 1555 also says "UNIQUE constraint failed" and still passes
  // through. So does a wrapped 2067, since only the outermost error is looked at.
  for (const base::Error& other : {sqliteError(275, "CHECK constraint failed: title <> ''"),
                                   sqliteError(1555, "UNIQUE constraint failed: filter_cache.source"),
                                   sqliteError(1299, "NOT NULL constraint failed: t.x"),
                                   base::wrap(unique, "failed to add channel"), base::Error("plain")}) {
    base::Error same = DecodeError(other);
    EXPECT_TRUE(same.sameAs(other)) << other.text();
    EXPECT_FALSE(base::is(same, ErrDuplicateEntry)) << other.text();
  }
}

TEST(DuplicateEntryErrorTest, decodeOfNoErrorIsNoError) { EXPECT_TRUE(DecodeError(base::ok()).has_value()); }

TEST(DuplicateEntryErrorTest, isHoldsForEveryDuplicateEntryAndNothingElse) {
  EXPECT_TRUE(DuplicateEntryError::Is(DuplicateEntryError{}.toError()));
  EXPECT_TRUE(DuplicateEntryError::Is(NewDuplicateEntryError("constraint failed: a.b").toError()));
  EXPECT_FALSE(DuplicateEntryError::Is(base::Error("duplicate entry")));
  EXPECT_FALSE(DuplicateEntryError::Is(sqliteError(2067, "UNIQUE constraint failed: a.b")));
}

}  // namespace
}  // namespace db
