// What the installer's tests share: a target folder holding the old program
// (variant A), the new program (variant B), and the marker file the
// programs write when they are started.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace zentriupdate {

namespace fs = std::filesystem;

inline const fs::path kOldProgram = ZS_TEST_PROGRAM_A;
inline const fs::path kNewProgram = ZS_TEST_PROGRAM_B;

inline std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline mode_t modeOf(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return info.st_mode & 07777;
}

class InstallerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(appFolder);
    fs::copy_file(kOldProgram, target);
    fs::create_directories(tmp);
    ::setenv("ZS_TEST_MARKER", marker.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("ZS_TEST_MARKER"); }

  // A copy of the new program, as the desktop program leaves it.
  fs::path stageNewProgram(const fs::path& folder,
                           const std::string& name = "zentriupdate-asset-zentrisync-desktop") {
    fs::create_directories(folder);
    fs::path asset = folder / name;
    fs::copy_file(kNewProgram, asset, fs::copy_options::overwrite_existing);
    return asset;
  }

  // The first line a started program wrote, once there is one.
  std::string firstStart() {
    EXPECT_TRUE(testing_support::waitFor([&] { return !testing_support::TempDir::read(marker).empty(); }))
        << "no program was started";
    std::string text = testing_support::TempDir::read(marker);
    return text.substr(0, text.find('\n'));
  }

  static std::string bytesOf(const fs::path& file) { return testing_support::TempDir::read(file); }

  testing_support::TempDir root;
  fs::path appFolder = root / "app";
  fs::path target = appFolder / "zentrisync-desktop";
  fs::path marker = root / "marker";
  fs::path tmp = root / "tmp";
};

}  // namespace zentriupdate
