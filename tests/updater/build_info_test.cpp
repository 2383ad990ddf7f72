/*
 * Checks the build data compiled in: a version that parses, a commit that isn't empty and a time
 * shaped like 2026.03.23-11:12:38.
 */
#include "updater/build_info.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/semver.h"

namespace updater {
namespace {

TEST(BuildInfoTest, theBuildCarriesAVersionACommitAndATimeStamp) {
  const BuildInfo& build = thisBuild();
  EXPECT_TRUE(base::Semver::parse(build.Version)) << build.Version;
  EXPECT_FALSE(build.Commit.empty());
  EXPECT_TRUE(std::regex_match(build.BuildTime, std::regex(R"(\d{4}\.\d\d\.\d\d-\d\d:\d\d:\d\d)")))
      << build.BuildTime;
}

}  // namespace
}  // namespace updater
