#include "migrator/data_source_url.h"

#include <gtest/gtest.h>

namespace migrator {
namespace {

TEST(DataSourceUrlTest, theLogCopyHidesAPasswordAndLowersTheScheme) {
  struct Case {
    std::string dataSource, logged;
  };
  for (const Case& c : std::vector<Case>{
           {"/home/u/.config/Zentrisync/zentrisync.sqlite?_pragma=journal_mode(WAL)",
            "/home/u/.config/Zentrisync/zentrisync.sqlite?_pragma=journal_mode(WAL)"},
           {"C:\\Users\\u\\zentrisync.sqlite?_pragma=busy_timeout(30000)",
            "c:\\Users\\u\\zentrisync.sqlite?_pragma=busy_timeout(30000)"},
           {"FILE://user:secret@host/db.sqlite?x=1", "file://user:******@host/db.sqlite?x=1"},
           {"file://user@host/db.sqlite", "file://user@host/db.sqlite"},
           {"zentrisync.sqlite", "zentrisync.sqlite"},
       }) {
    auto logged = redactedDataSource(c.dataSource);
    ASSERT_TRUE(logged.has_value()) << c.dataSource;
    EXPECT_EQ(*logged, c.logged);
  }
}

TEST(DataSourceUrlTest, textsThatAreNoUrlAreRefused) {
  for (const char* text : {"/tmp/a\x01.sqlite", ":memory:", "/tmp/100%.sqlite", "1a:b/c.sqlite"}) {
    EXPECT_FALSE(redactedDataSource(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace migrator
