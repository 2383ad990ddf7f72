/*
 * Tests the life of a PrivateTempDir: created under a parent with a unique name, owned by one
 * object at a time, and removed with its contents when that object ends. Inner blocks end the
 * owner early, so that the test can look at the disk afterwards. The last test covers
 * systemTempFolder, which picks the place from TMPDIR.
 */
#include "platform/private_temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/env_override.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

TEST(PrivateTempDirTest, isOwnerOnlyUniqueAndRemovedWithEverythingInIt) {
  testing_support::TempDir parent;
  // Kept outside the block, since the path is needed after its owner is gone.
  std::filesystem::path first;
  {
    auto a = PrivateTempDir::create("zentrisync-", parent.path());
    auto b = PrivateTempDir::create("zentrisync-", parent.path());
    ASSERT_TRUE(a && b);
    first = a->path();
    EXPECT_NE(a->path(), b->path());
    EXPECT_EQ(a->path().parent_path(), parent.path());
    EXPECT_TRUE(a->path().filename().native().starts_with("zentrisync-"));
    struct stat info {};
    ASSERT_EQ(::stat(a->path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    std::filesystem::create_directory(a->path() / "sub");
    std::ofstream(a->path() / "sub" / "file") << "data";
  }
  EXPECT_FALSE(std::filesystem::exists(first));
}

TEST(PrivateTempDirTest, movingHandsOverTheFolder) {
  auto a = PrivateTempDir::create();
  ASSERT_TRUE(a);
  const auto path = a->path();
  {
    // From here moved is the owner. The source a outlives it, so the folder's absence after the
    // block shows that removal went with the move.
    PrivateTempDir moved = std::move(*a);
    EXPECT_EQ(moved.path(), path);
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PrivateTempDirTest, missingParentIsAnError) {
  auto dir = PrivateTempDir::create("zentrisync-", "/nonexistent-zs-parent");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().text(),
            "create a temporary folder in /nonexistent-zs-parent: no such file or directory");
}

TEST(PrivateTempDirTest, systemTempFolderHonoursAnAbsoluteTmpdir) {
  {
    testing::EnvOverride tmp("TMPDIR", "/var/tmp");
    EXPECT_EQ(systemTempFolder(), "/var/tmp");
  }
  {
    // A relative TMPDIR would depend on the current directory, so the answer is /tmp instead.
    testing::EnvOverride tmp("TMPDIR", "relative");
    EXPECT_EQ(systemTempFolder(), "/tmp");
  }
}

}  // namespace
}  // namespace platform
