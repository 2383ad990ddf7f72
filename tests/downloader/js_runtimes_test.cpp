/*
 * Checks which yt-dlp version strings are taken as new enough for the JavaScript runtime option.
 */
#include "downloader/js_runtimes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace downloader {
namespace {

TEST(AcceptsJsRuntimesTest, onlyReleasesThatKnowTheOption) {
  // The pair 2025.10.22 and 2025.11.12 brackets the cutoff. Surrounding white space and a leading
  // v are tolerated, but an unpadded month or a suffix such as -rc is refused.
  const std::vector<std::pair<std::string, bool>> cases{
      {"2023.03.04", false},  // Debian's
      {"2025.10.22", false},    {"2025.11.12", true},
      {"2026.03.17", true},     {"2026.03.17.232923", true},  // a nightly
      {"v2026.03.17", true},    {" 2026.03.17\n", true},
      {"unknown", false},       {"", false},
      {"2026.3.17", false},     {"2026.03.17-rc", false},
      {"exit status 2", false},
  };
  for (const auto& [version, accepts] : cases) EXPECT_EQ(AcceptsJsRuntimes(version), accepts) << version;
}

}  // namespace
}  // namespace downloader
