/*
 * Checks that the platform text is system and architecture joined by an underscore, with exact
 * values for Linux on x86-64 and 64-bit ARM.
 */
#include "base/platform_string.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(PlatformStringTest, joinsOperatingSystemAndArchitecture) {
  EXPECT_EQ(kPlatformString, std::string(kPlatformOs) + "_" + std::string(kPlatformArch));
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(kPlatformString, "linux_amd64");
#elif defined(__linux__) && defined(__aarch64__)
  EXPECT_EQ(kPlatformString, "linux_arm64");
#endif
}

}  // namespace
}  // namespace base
