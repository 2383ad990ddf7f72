/*
 * Checks diskSpace on a real folder, where only the order of the figures can be known, and on a
 * missing one, where the error names the call and the path.
 */
#include "platform/disk_space.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace platform {
namespace {

TEST(DiskSpaceTest, spaceOfATempFolderIsPlausible) {
  testing_support::TempDir dir;
  auto space = diskSpace(dir.path());
  ASSERT_TRUE(space) << space.error().text();
  EXPECT_GT(space->total, 0u);
  // The two differ where a file system reserves blocks for root.
  EXPECT_LE(space->available, space->free);
  EXPECT_LE(space->free, space->total);
}

TEST(DiskSpaceTest, missingFolderIsAnError) {
  auto space = diskSpace("/nonexistent-zs-folder");
  ASSERT_FALSE(space);
  EXPECT_EQ(space.error().text(), "statvfs /nonexistent-zs-folder: no such file or directory");
}

}  // namespace
}  // namespace platform
