#include "migrator/migration_file.h"

#include <gtest/gtest.h>

namespace migrator {
namespace {

using Statements = std::vector<std::string>;

TEST(MigrationFileTest, splitsSectionsIntoStatements) {
  auto parsed = parseMigration(
      "-- a header line before any section is ignored\n"
      "-- +migrate Up\n"
      "-- a comment\n"
      "CREATE TABLE t (\n"
      "\n"
      "  id INTEGER\n"
      ");\n"
      "INSERT INTO t VALUES (1);\r\n"
      "-- +migrate StatementBegin\n"
      "CREATE INDEX a ON t(id);\n"
      "CREATE INDEX b ON t(id);\n"
      "-- +migrate StatementEnd\n"
      "\n"
      "-- +migrate Down notransaction\n"
      "DROP TABLE t;\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
  EXPECT_EQ(parsed->up.statements,
            (Statements{"CREATE TABLE t (\n\n  id INTEGER\n);\n", "INSERT INTO t VALUES (1);\n",
                        "CREATE INDEX a ON t(id);\nCREATE INDEX b ON t(id);\n"}));
  EXPECT_FALSE(parsed->up.noTransaction);
  EXPECT_EQ(parsed->down.statements, (Statements{"\nDROP TABLE t;\n"}));
  EXPECT_TRUE(parsed->down.noTransaction);
}

TEST(MigrationFileTest, aSectionOfCommentsOnlyHasNoStatements) {
  auto parsed =
      parseMigration("-- +migrate Up\nALTER TABLE t ADD COLUMN c INTEGER;\n-- +migrate Down\n-- stays\n");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->up.statements.size(), 1u);
  EXPECT_TRUE(parsed->down.statements.empty());
}

TEST(MigrationFileTest, malformedFilesAreRefused) {
  for (const char* content : {
           "CREATE TABLE t (id INTEGER);\n",                                   // no section
           "-- +migrate Up\nCREATE TABLE t (id INTEGER)\n",                    // unterminated at the end
           "-- +migrate Up\nCREATE TABLE t (id INTEGER)\n-- +migrate Down\n",  // unterminated at a section
                                                                               // change
           "-- +migrate Up\n-- +migrate StatementBegin\nSELECT 1;\n",          // block never ends
           "-- +migrate Up\n-- +migrate StatementEnd\n",                       // end without begin
           "-- +migrate Sideways\n",                                           // unknown command
       }) {
    EXPECT_FALSE(parseMigration(content).has_value()) << content;
  }
}

}  // namespace
}  // namespace migrator
