/*
 * Tests that the application folder is found from XDG_CONFIG_HOME or HOME, is made private to its
 * owner, and is refused when something unfit holds its name. Every test points the environment
 * into a temporary folder first, since appFolderPath and ensureAppFolder take their place from it.
 * The path tests look at the computed name alone, while the others call ensureAppFolder and read
 * modes or the error text back. An EnvOverride has to live as long as the calls that depend on it.
 */
#include "platform/app_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/env_override.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing::EnvOverride;

// Gives the permission bits alone, so that a mode compares directly with 0700: the mask drops the
// file type but keeps setuid, setgid and sticky. A failed stat records a failure and yields 0, as
// info starts zeroed.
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
  // Unset, empty and relative values must lead to the same fallback. The cast gives the braced
  // list one element type, which a bare nullptr beside string literals would not.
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

// The folder holds tokens and the programs we run: one that is not ours
// alone is refused, and left as it was.
TEST_F(AppFolderTest, folderThatIsNotOursAloneIsRefused) {
  const auto real = dir_ / "real";
  std::filesystem::create_directory(real);
  ::chmod(real.c_str(), 0700);
  struct Case {
    std::string what;
    std::function<void(const std::filesystem::path&)> make;
    std::string reason;
    // 0 means the mode is not checked: for the link, stat would report the folder it points to.
    mode_t modeAfter;
  };
  const Case cases[] = {
      {"a symbolic link", [&](const auto& f) { std::filesystem::create_directory_symlink(real, f); },
       "is a symbolic link, not a folder", 0},
      {"another user's",
       [](const auto& f) {
         std::filesystem::create_directory(f);
         ::chmod(f.c_str(), 0700);
         // Giving a folder to another uid needs root's privileges on Linux.
         ASSERT_EQ(::chown(f.c_str(), 4242, 4242), 0) << "the tests run as root";
       },
       "belongs to another user (uid 4242)", 0700},
      {"writable by everyone",
       [](const auto& f) {
         std::filesystem::create_directory(f);
         ::chmod(f.c_str(), 0777);
       },
       "can be written by every user", 0777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new parent for each case, because each puts its own item under the same name.
    testing_support::TempDir config;
    EnvOverride xdg("XDG_CONFIG_HOME", config.path().c_str());
    const auto folder = config / "Zentrisync";
    c.make(folder);
    auto made = ensureAppFolder();
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text(), "create the application folder: " + folder.native() + " " + c.reason);
    if (c.modeAfter != 0) {
      EXPECT_EQ(modeOf(folder), c.modeAfter);
    }
  }
  EXPECT_EQ(modeOf(real), 0700u);
}

}  // namespace
}  // namespace platform
