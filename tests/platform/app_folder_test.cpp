#include "platform/app_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/env_override.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing::EnvOverride;

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class AppFolderTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir_;
};

TEST_F(AppFolderTest, honoursXdgConfigHome) {
  EnvOverride config("XDG_CONFIG_HOME", (dir_ / "config").c_str());
  auto path = appFolderPath();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, dir_ / "config" / "Zentrisync");
  EXPECT_EQ(*appFolderPath("Other"), dir_ / "config" / "Other");
}

TEST_F(AppFolderTest, fallsBackToDotConfigUnderHome) {
  EnvOverride home("HOME", dir_.path().c_str());
  for (const char* config : {static_cast<const char*>(nullptr), "", "relative/config"}) {
    EnvOverride xdg("XDG_CONFIG_HOME", config);
    auto path = appFolderPath();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir_ / ".config" / "Zentrisync") << (config ? config : "unset");
  }
}

TEST_F(AppFolderTest, isCreatedOwnerOnlyWithItsParents) {
  EnvOverride config("XDG_CONFIG_HOME", (dir_ / "deep" / "config").c_str());
  auto folder = ensureAppFolder();
  ASSERT_TRUE(folder) << folder.error().text();
  EXPECT_EQ(modeOf(*folder), 0700u);
  EXPECT_EQ(modeOf(dir_ / "deep" / "config"), 0700u);
  EXPECT_TRUE(ensureAppFolder()) << "an existing folder is fine";
}

TEST_F(AppFolderTest, existingFolderOpenToOthersIsNarrowed) {
  EnvOverride config("XDG_CONFIG_HOME", dir_.path().c_str());
  std::filesystem::create_directory(dir_ / "Zentrisync");
  ::chmod((dir_ / "Zentrisync").c_str(), 0755);
  ASSERT_TRUE(ensureAppFolder());
  EXPECT_EQ(modeOf(dir_ / "Zentrisync"), 0700u);
}

TEST_F(AppFolderTest, fileInThePlaceOfTheFolderIsAnError) {
  EnvOverride config("XDG_CONFIG_HOME", dir_.path().c_str());
  dir_.write("Zentrisync", "not a folder");
  auto folder = ensureAppFolder();
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(),
            "create the application folder: mkdir " + (dir_ / "Zentrisync").native() + ": not a folder");
}

}  // namespace
}  // namespace platform
