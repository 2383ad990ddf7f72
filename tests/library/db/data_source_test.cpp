#include "library/db/data_source.h"

#include <gtest/gtest.h>

namespace db {
namespace {

using namespace std::chrono_literals;

TEST(DataSourceTest, busyTimeOutRunsFirstThenTheRestInTextOrder) {
  auto source = parseDataSource(
      "/home/u/.config/Zentrisync/zentrisync.sqlite?_pragma=journal_mode(WAL)&_pragma=busy_timeout(30000)"
      "&_pragma=synchronous(NORMAL)&_pragma=temp_store(MEMORY)");
  ASSERT_TRUE(source.has_value());
  EXPECT_EQ(source->fileName, "/home/u/.config/Zentrisync/zentrisync.sqlite");
  EXPECT_FALSE(source->isUri);
  EXPECT_EQ(source->pragmas, (std::vector<std::string>{"busy_timeout(30000)", "journal_mode(WAL)",
                                                       "synchronous(NORMAL)", "temp_store(MEMORY)"}));
  EXPECT_EQ(source->busyTimeout, 30000ms);
}

TEST(DataSourceTest, theOrderIgnoresCaseAndBlanks) {
  auto source =
      parseDataSource("db?_pragma=Temp_Store(MEMORY)&_pragma=%20journal_mode(WAL)&_pragma=BUSY_TIMEOUT%3D5");
  ASSERT_TRUE(source.has_value());
  // Only the comparison ignores case and blanks; the stored text keeps its capitals and the
  // decoded leading blank.
  EXPECT_EQ(source->pragmas,
            (std::vector<std::string>{"BUSY_TIMEOUT=5", " journal_mode(WAL)", "Temp_Store(MEMORY)"}));
  // The name=value form gives the timeout as well as name(value) does.
  EXPECT_EQ(source->busyTimeout, 5ms);
}

TEST(DataSourceTest, aFileUriIsPassedWholeAndStillGivesItsPragmas) {
  auto source = parseDataSource("file:test.db?mode=memory&_pragma=busy_timeout(100)");
  ASSERT_TRUE(source.has_value());
  EXPECT_TRUE(source->isUri);
  // SQLite reads URI parameters such as mode itself, so the query stays attached.
  EXPECT_EQ(source->fileName, "file:test.db?mode=memory&_pragma=busy_timeout(100)");
  EXPECT_EQ(source->pragmas, (std::vector<std::string>{"busy_timeout(100)"}));
}

TEST(DataSourceTest, aPathWithoutQueryHasNoPragmas) {
  auto source = parseDataSource("/tmp/x.sqlite");
  ASSERT_TRUE(source.has_value());
  EXPECT_EQ(source->fileName, "/tmp/x.sqlite");
  EXPECT_TRUE(source->pragmas.empty());
  EXPECT_EQ(source->busyTimeout, 0ms);
}

TEST(DataSourceTest, aBadQueryFails) {
  // After % two hexadecimal digits are needed, and zz is not.
  EXPECT_FALSE(parseDataSource("/tmp/x.sqlite?_pragma=%zz").has_value());
}

}  // namespace
}  // namespace db
