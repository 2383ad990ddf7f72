#include "migrator/migration_plan.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace migrator {
namespace {

std::vector<Migration> carried(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end(), migrationIdLess);
  std::vector<Migration> migrations;
  for (auto& id : ids) migrations.push_back(Migration{id, {}});
  return migrations;
}

std::vector<std::string> idsOf(const std::vector<const Migration*>& plan) {
  std::vector<std::string> ids;
  for (const Migration* m : plan) ids.push_back(m->id);
  return ids;
}

TEST(MigrationPlanTest, sortsByLeadingNumberThenByName) {
  std::vector<std::string> ids = {
      "readme.sql", "10_b.sql", "0004_add_published_at_idx.sql", "2_a.sql", "0004_add_app_version.sql",
      "abc.sql"};
  std::sort(ids.begin(), ids.end(), migrationIdLess);
  EXPECT_EQ(ids,
            (std::vector<std::string>{"2_a.sql", "0004_add_app_version.sql", "0004_add_published_at_idx.sql",
                                      "10_b.sql", "abc.sql", "readme.sql"}));
}

TEST(MigrationPlanTest, plansWhatIsMissing) {
  auto migrations = carried({"0001_a.sql", "0002_b.sql", "0003_c.sql", "0004_d.sql", "0005_e.sql"});
  struct Case {
    std::vector<std::string> recorded;
    std::vector<std::string> planned;
  };
  for (const Case& c : std::vector<Case>{
           {{}, {"0001_a.sql", "0002_b.sql", "0003_c.sql", "0004_d.sql", "0005_e.sql"}},
           {{"0001_a.sql", "0002_b.sql"}, {"0003_c.sql", "0004_d.sql", "0005_e.sql"}},
           // A file added below the newest applied one is caught up first.
           {{"0004_d.sql", "0001_a.sql", "0002_b.sql"}, {"0003_c.sql", "0005_e.sql"}},
           {{"0001_a.sql", "0002_b.sql", "0003_c.sql", "0004_d.sql", "0005_e.sql"}, {}},
       }) {
    auto plan = planUp(migrations, c.recorded);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(idsOf(*plan), c.planned);
  }
}

TEST(MigrationPlanTest, anUnknownRecordedMigrationStopsThePlan) {
  auto plan = planUp(carried({"0001_a.sql"}), {"0001_a.sql", "0009_newer.sql", "0008_newer.sql"});
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error().text(),
            "Unable to create migration plan because of 0008_newer.sql: unknown migration in database");
}

}  // namespace
}  // namespace migrator
